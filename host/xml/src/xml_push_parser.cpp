#include "xml_push_parser.h"

#include <climits>
#include <cstring>

#include "quorl/exception.h"

namespace quorl {

namespace {
// Entity expansion beyond 100 times the input, once past 1 MiB of output, stops the parse.
constexpr float kMaxAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 1ull << 20;

bool isNamespaceDeclaration(const char* name) {
  return std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}
}  // namespace

XMLPushParser::XMLPushParser() {
  parser_ = XML_ParserCreate(nullptr);
  if (!parser_) throw std::bad_alloc();
  configure();
}

XMLPushParser::~XMLPushParser() {
  if (parser_) XML_ParserFree(parser_);
}

void XMLPushParser::configure() {
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XMLPushParser::onStart, &XMLPushParser::onEnd);
  // No external DTD subset or parameter entity is ever read, and with no external entity
  // handler installed, external general entities are never loaded either.
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold);
}

void XMLPushParser::reset() {
  XML_ParserReset(parser_, nullptr);
  configure();
  started_ = false;
  broken_ = false;
  depth_ = 0;
  if (captured_) recycle(std::move(captured_));
  open_.clear();
  pending_ = nullptr;
}

void XMLPushParser::feed(const char* data, std::size_t size, bool last, const ElementSink& sink) {
  if (broken_) reset();
  if (!started_ && size == 0 && last) return;  // nothing was ever fed: no document to end
  started_ = true;
  sink_ = &sink;
  pending_ = nullptr;
  // expat takes an int length; larger buffers go in slices.
  do {
    const std::size_t slice =
        size > static_cast<std::size_t>(INT_MAX) ? static_cast<std::size_t>(INT_MAX) : size;
    const bool final = last && slice == size;
    if (XML_Parse(parser_, data, static_cast<int>(slice), final) != XML_STATUS_OK) {
      broken_ = true;
      sink_ = nullptr;
      if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
      raiseSyntaxError();
    }
    data += slice;
    size -= slice;
  } while (size > 0);
  sink_ = nullptr;
  if (last) reset();
}

void XMLPushParser::raiseSyntaxError() {
  const XML_Error code = XML_GetErrorCode(parser_);
  throw Exception(u"Malformed XML at line %lu, column %lu: %s",
                  static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)),
                  static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser_)) + 1, XML_ErrorString(code));
}

void XMLPushParser::fail(std::exception_ptr error) {
  pending_ = std::move(error);
  XML_StopParser(parser_, XML_FALSE);
}

bool XMLPushParser::matches(const char* name) const {
  if (repeatTag_.empty()) return depth_ == 0;
  if (repeatTag_ == name) return true;
  const char* colon = std::strchr(name, ':');
  return colon && repeatTag_ == colon + 1;
}

std::unique_ptr<XMLElement> XMLPushParser::acquire(const char* name) {
  std::unique_ptr<XMLElement> e;
  if (spare_.empty()) {
    e = std::make_unique<XMLElement>();
  } else {
    e = std::move(spare_.back());
    spare_.pop_back();
  }
  e->setName(name);
  return e;
}

void XMLPushParser::recycle(std::unique_ptr<XMLElement> element) {
  // Flattened into the spare list; children first so their storage is kept too.
  for (auto& child : element->releaseChildren()) recycle(std::move(child));
  element->clear();
  spare_.push_back(std::move(element));
}

void XMLCALL XMLPushParser::onStart(void* self, const XML_Char* name, const XML_Char** atts) {
  auto* p = static_cast<XMLPushParser*>(self);
  try {
    XMLElement* element = nullptr;
    if (p->captured_) {
      element = &p->open_.back()->addChild(p->acquire(name));
    } else if (p->matches(name)) {
      p->captured_ = p->acquire(name);
      element = p->captured_.get();
      XML_SetCharacterDataHandler(p->parser_, &XMLPushParser::onText);
    }
    ++p->depth_;
    if (!element) return;
    p->open_.push_back(element);
    for (const XML_Char** a = atts; *a; a += 2)
      if (!isNamespaceDeclaration(a[0])) element->addAttribute(a[0], a[1]);
  } catch (...) {
    p->fail(std::current_exception());
  }
}

void XMLCALL XMLPushParser::onEnd(void* self, const XML_Char*) {
  auto* p = static_cast<XMLPushParser*>(self);
  --p->depth_;
  if (!p->captured_) return;
  p->open_.pop_back();
  if (!p->open_.empty()) return;
  XML_SetCharacterDataHandler(p->parser_, nullptr);
  try {
    (*p->sink_)(p->captured_);
  } catch (...) {
    p->fail(std::current_exception());
  }
  if (p->captured_) p->recycle(std::move(p->captured_));
}

void XMLCALL XMLPushParser::onText(void* self, const XML_Char* text, int length) {
  auto* p = static_cast<XMLPushParser*>(self);
  try {
    p->open_.back()->appendText(std::string_view(text, static_cast<std::size_t>(length)));
  } catch (...) {
    p->fail(std::current_exception());
  }
}

}  // namespace quorl
