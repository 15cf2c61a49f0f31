/*
 * Runs expat over a document that arrives in pieces and hands its events to onStart, onEnd, onText
 * and onDoctype, while enforcing limits on depth and text size. Control goes from feed through
 * XML_Parse into the static handlers and on to those hooks. An exception must not unwind through
 * expat's C code, so the handlers park it in pending_ and feed rethrows it. The last piece resets
 * the parser, and after a failure the next feed does, so one object can read several documents in
 * turn.
 */
#include "quorl/xml_event_parser.h"

#include <expat.h>

#include <cstring>
#include <new>

#include "quorl/context.h"

namespace quorl {

namespace {
// Entity expansion beyond 100 times the input, once past 1 MiB of output, stops the parse.
constexpr float kMaxAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 1ull << 20;
// expat copies what it is given into a buffer of its own; slices keep that copy small.
constexpr std::size_t kSliceBytes = std::size_t{1} << 20;
// Room beyond the limits for the markup around a text (names, quotes, other attributes).
constexpr std::size_t kMarkupSlack = std::size_t{64} << 10;

// Reported instead of expat's own text, which would only say that parsing was aborted.
const char kDoctypeRefused[] = "document type declarations are not allowed";

std::string describe(const std::string& document) {
  return document.empty() ? std::string() : " in " + document;
}
}  // namespace

// Gives 'a.zip', member 'b.xml' or just the quoted file when member is empty. The 14 covers the
// quotes and the fixed words.
std::string XMLEventParser::documentLabel(std::string_view file, std::string_view member) {
  std::string label;
  label.reserve(file.size() + member.size() + 14);
  label.append(1, '\'').append(file).append(1, '\'');
  if (!member.empty()) label.append(", member '").append(member).append(1, '\'');
  return label;
}

// Without a context the default limits stay in force.
XMLLimits XMLLimits::fromContext(iContext* ctx) {
  XMLLimits limits;
  if (ctx) limits.maxTextBytes = ctx->getHostSettings().maxValueBytes;
  return limits;
}

XMLSyntaxError::XMLSyntaxError(const std::string& document, unsigned long line, unsigned long column,
                               std::string reason)
    : Exception(u"Malformed XML%s at line %lu, column %lu: %s", describe(document).c_str(), line, column,
                reason.c_str()),
      reason_(std::move(reason)),
      line_(line),
      column_(column) {}

XMLEventParser::XMLEventParser() : XMLEventParser(Options{}) {}

XMLEventParser::XMLEventParser(const Options& options) : options_(options) {
  parser_ = options_.namespaces ? XML_ParserCreateNS(nullptr, options_.namespaceSeparator)
                                : XML_ParserCreate(nullptr);
  if (!parser_) throw std::bad_alloc();
  configure();
}

XMLEventParser::~XMLEventParser() {
  if (parser_) XML_ParserFree(parser_);
}

// Needed after creation and again after each reset, because XML_ParserReset drops the handlers and
// the user data.
void XMLEventParser::configure() {
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XMLEventParser::startHandler, &XMLEventParser::endHandler);
  XML_SetCharacterDataHandler(parser_, textWanted_ ? &XMLEventParser::textHandler : nullptr);
  // No external DTD subset or parameter entity is ever read, and with no external entity
  // handler installed, external general entities are never loaded either.
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
#ifdef XML_DTD
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold);
#else
  (void)kMaxAmplification;
  (void)kAmplificationThreshold;
#endif
  XML_SetStartDoctypeDeclHandler(parser_, &XMLEventParser::doctypeHandler);
}

// Clears what belongs to one document; options_, limits_, document_ and textWanted_ carry over to
// the next.
void XMLEventParser::reset() {
  XML_ParserReset(parser_, nullptr);
  configure();
  started_ = false;
  broken_ = false;
  doctypeRefused_ = false;
  depth_ = 0;
  lineOffset_ = 0;
  columnOffset_ = 0;
  fed_ = 0;
  textBytes_.clear();
  pending_ = nullptr;
}

void XMLEventParser::setTextWanted(bool wanted) {
  if (wanted == textWanted_) return;
  textWanted_ = wanted;
  XML_SetCharacterDataHandler(parser_, wanted ? &XMLEventParser::textHandler : nullptr);
}

void XMLEventParser::feed(const char* data, std::size_t size, bool last) {
  // Data fed after a failure is treated as the start of a new document.
  if (broken_) reset();
  if (!started_ && size == 0 && last) return;  // nothing was ever fed: no document to end
  started_ = true;
  pending_ = nullptr;
  // The body runs at least once, so an empty last piece still tells expat that the document ends.
  do {
    const std::size_t slice = size > kSliceBytes ? kSliceBytes : size;
    // Only the last slice may be final: a last piece of 2.5 MiB goes in as 1, 1 and 0.5 MiB, and
    // just the third carries the flag.
    const bool final = last && slice == size;
    if (XML_Parse(parser_, data, static_cast<int>(slice), final) != XML_STATUS_OK) {
      broken_ = true;
      // A parked exception is the real cause; expat itself would merely report an aborted parse.
      if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
      raiseSyntaxError();
    }
    fed_ += slice;
    data += slice;
    size -= slice;
    if (!final) checkPendingMarkup();
  } while (size > 0);
  if (last) reset();
}

// The limits in the handlers act only once expat reports an event. A token that never ends, such
// as an endless attribute value, raises none, so its buffered bytes are measured here.
void XMLEventParser::checkPendingMarkup() {
  // After a parse call expat's position is the start of what it could not parse yet: the
  // unfinished token it keeps in its buffer.
  const long long at = XML_GetCurrentByteIndex(parser_);
  if (at < 0) return;
  // With 3 MiB fed and the position at 1 MiB, expat is holding 2 MiB. For a text limit of 1 MiB,
  // the next line lets up to 2 MiB plus 64 KiB pass.
  const unsigned long long held = fed_ - static_cast<unsigned long long>(at);
  if (held <= 2 * limits_.maxTextBytes + kMarkupSlack) return;
  broken_ = true;
  throw Exception(u"XML markup%s at line %lu is longer than the limit of %zu bytes for one text",
                  describe(document_).c_str(), currentLine(), limits_.maxTextBytes);
}

std::string XMLEventParser::where() const { return describe(document_); }

void XMLEventParser::raiseSyntaxError() {
  const XML_Error code = XML_GetErrorCode(parser_);
  std::string reason = doctypeRefused_ ? kDoctypeRefused : XML_ErrorString(code);
  throw XMLSyntaxError(document_, currentLine(), currentColumn(), std::move(reason));
}

void XMLEventParser::failHere(const std::string& what) const {
  throw Exception(u"%s%s at line %lu", what.c_str(), where().c_str(), currentLine());
}

unsigned long XMLEventParser::currentLine() const {
  return documentLine(static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)));
}

// Expat counts columns from zero, so one is added to match lines, which start at one.
unsigned long XMLEventParser::currentColumn() const {
  return documentColumn(static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)),
                        static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser_)) + 1);
}

long long XMLEventParser::currentByteIndex() const { return XML_GetCurrentByteIndex(parser_); }

int XMLEventParser::currentByteCount() const { return XML_GetCurrentByteCount(parser_); }

// Keeps the first error only. Expat may still deliver some callbacks after the stop, which is why
// the handlers return at once when pending_ is set.
void XMLEventParser::stopWith(std::exception_ptr error) {
  if (!pending_) pending_ = std::move(error);
  XML_StopParser(parser_, XML_FALSE);
}

void XMLCALL XMLEventParser::startHandler(void* self, const XML_Char* name, const XML_Char** attributes) {
  auto* p = static_cast<XMLEventParser*>(self);
  if (p->pending_) return;
  try {
    // Tested before the count goes up: with a limit of 3, a third level is accepted and a fourth
    // refused.
    if (p->depth_ >= p->limits_.maxDepth)
      p->failHere("XML elements nested deeper than the limit of " + std::to_string(p->limits_.maxDepth));
    // Expat passes names and values in turn, ended by a null pointer, so a[1] is the value of the
    // name in a[0].
    for (const XML_Char** a = attributes; *a; a += 2) {
      const std::size_t length = std::strlen(a[1]);
      if (length > p->limits_.maxTextBytes)
        p->failHere("XML attribute '" + std::string(a[0]) + "' of " + std::to_string(length) +
                    " bytes is longer than the limit of " + std::to_string(p->limits_.maxTextBytes) +
                    " bytes");
    }
    ++p->depth_;
    // Opens a separate text counter for this element, which endHandler removes again.
    p->textBytes_.push_back(0);
    p->onStart(name, attributes);
  } catch (...) {
    p->stopWith(std::current_exception());
  }
}

void XMLCALL XMLEventParser::endHandler(void* self, const XML_Char* name) {
  auto* p = static_cast<XMLEventParser*>(self);
  if (p->pending_) return;
  try {
    // Runs before the depth drops, so onEnd sees the same depth_ as onStart did for this element.
    p->onEnd(name);
    --p->depth_;
    p->textBytes_.pop_back();
  } catch (...) {
    p->stopWith(std::current_exception());
  }
}

void XMLCALL XMLEventParser::textHandler(void* self, const XML_Char* text, int length) {
  auto* p = static_cast<XMLEventParser*>(self);
  if (p->pending_) return;
  try {
    // Expat may split one text over several calls, so the lengths are summed per element. In
    // "ab<x>c</x>d" the outer element reaches 3 and x reaches 1, because the outer counter resumes
    // once x is closed.
    if (!p->textBytes_.empty()) {
      std::size_t& kept = p->textBytes_.back();
      kept += static_cast<std::size_t>(length);
      if (kept > p->limits_.maxTextBytes)
        p->failHere("XML text of one element longer than the limit of " +
                    std::to_string(p->limits_.maxTextBytes) + " bytes");
    }
    p->onText(std::string_view(text, static_cast<std::size_t>(length)));
  } catch (...) {
    p->stopWith(std::current_exception());
  }
}

void XMLCALL XMLEventParser::doctypeHandler(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                            int internalSubset) {
  auto* p = static_cast<XMLEventParser*>(self);
  if (p->pending_) return;
  if (p->options_.refuseDoctype) {
    // Uses a flag rather than pending_, so that feed reaches raiseSyntaxError and reports an
    // XMLSyntaxError with line and column.
    p->doctypeRefused_ = true;
    XML_StopParser(p->parser_, XML_FALSE);
    return;
  }
  try {
    p->onDoctype(internalSubset != 0);
  } catch (...) {
    p->stopWith(std::current_exception());
  }
}

}  // namespace quorl
