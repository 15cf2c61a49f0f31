/*
 * Reads XML into host objects or plain element trees on top of the push parser. Record reading
 * works chunk by chunk on the shared parser_, which carries the document's state from call to call
 * until a chunk is marked last or Reset is called. Reads of a whole buffer or file use a parser of
 * their own, so they leave a record document in progress untouched. Completed elements pass
 * through the object registry, except in the two functions that return the tree itself.
 */
#include "quorl/xml_reader_functions.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "quorl/edit_distance.h"
#include "quorl/exception.h"
#include "xml_object_registry.h"
#include "xml_push_parser.h"

namespace quorl {

namespace {
const char* bytesOf(const Array<unsigned char>& a) { return reinterpret_cast<const char*>(a.data()); }

// Calls feed with each block read and then once more with no bytes and last set. A file of 100,000
// bytes gives blocks of 65,536 and 34,464 and then the empty closing call.
template <class Feed>
void readFileInChunks(const WString& path, Feed&& feed) {
  std::ifstream in(toUtf8(path), std::ios::binary);
  if (!in) throw Exception(u"Cannot open the XML file '%ls'", path.c_str());
  std::string chunk(64 * 1024, '\0');
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // A short read at the end of the file puts the stream in a failed state but still delivers
    // bytes, so the count is what decides, not the stream's state.
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n) feed(chunk.data(), n, false);
  }
  // Checked before the closing call, so a disk error is reported as such and not as a document
  // that ends too early.
  if (in.bad()) throw Exception(u"Cannot read the XML file '%ls'", path.c_str());
  feed(chunk.data(), 0, true);
}

// A document read whole: a document with nothing in it has no root element either.
[[noreturn]] void noRoot(const std::string& document) {
  throw XMLSyntaxError(document, 1, 1, "no element found");
}
}  // namespace

CXMLReaderFunctions::CXMLReaderFunctions(bool) : parser_(std::make_unique<XMLPushParser>()) {}

CXMLReaderFunctions::~CXMLReaderFunctions() = default;

void CXMLReaderFunctions::Reset() { parser_->reset(); }

void CXMLReaderFunctions::SetDocumentName(const WString& file, const std::string& member) {
  parser_->setDocumentName(file.empty() ? std::string()
                                        : XMLEventParser::documentLabel(toUtf8(file), member));
}

void CXMLReaderFunctions::SetLimits(const XMLLimits& limits) { parser_->setLimits(limits); }

void CXMLReaderFunctions::ReadXMLFromBufferWithRepeatTag(const Array<unsigned char>& chunk,
                                                         const WString& repeatTag,
                                                         Array<Ptr<CountedObject>>& objects, bool,
                                                         bool last) {
  // The tag is taken at the start of a document only; a different one passed with a later chunk of
  // the same document has no effect.
  if (!parser_->inDocument()) parser_->setRepeatTag(toUtf8(repeatTag));
  const XMLPushParser::ElementSink sink = [&objects](std::unique_ptr<XMLElement>& element) {
    // The element is only borrowed here, so its storage goes back to the parser. A builder that
    // returns null adds nothing to the array.
    if (Ptr<CountedObject> o = xmlobjects::buildObject(*element)) objects.add(std::move(o));
  };
  parser_->feed(bytesOf(chunk), chunk.size(), last, sink);
}

bool CXMLReaderFunctions::RepeatTagSeen() const { return parser_->repeatTagSeen(); }

// The names come from those met before the first repeat element, so the result is empty once one
// has been seen.
std::vector<std::string> CXMLReaderFunctions::ElementNamesNearest(const std::string& name,
                                                                  std::size_t count) const {
  std::vector<std::pair<std::size_t, const std::string*>> near;
  for (const std::string& seen : parser_->elementNamesSeen())
    near.emplace_back(editDistance(name, seen), &seen);
  // Stable, so names at equal distance keep the order in which the document had them. With
  // distances 3, 1, 1 and a count of 2, the second and third names are returned in that order.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < near.size() && i < count; ++i) out.push_back(*near[i].second);
  return out;
}

void CXMLReaderFunctions::ResumeDocumentAt(const XMLRecordSplit& split, const WString& repeatTag,
                                           unsigned long line, unsigned long column) {
  parser_->reset();
  parser_->setRepeatTag(toUtf8(repeatTag));
  const XMLPushParser::ElementSink none = [](std::unique_ptr<XMLElement>&) {};
  // Not marked last, so the enclosing elements stay open and the document's own bytes follow as
  // their content. The opening holds no record, hence a sink that does nothing.
  parser_->feed(split.opening.data(), split.opening.size(), false, none);
  // The opening takes the first columns of line 1; the document's bytes go on from its column.
  parser_->setPositionOffset(line - 1,
                             static_cast<long>(column) - static_cast<long>(split.openingColumns + 1));
}

void CXMLReaderFunctions::ReadXMLFromBuffer(const Array<unsigned char>& text, Ptr<CountedObject>& object,
                                            bool, bool) {
  // Cleared first, so a failure before the root is complete does not leave the caller with an
  // object from an earlier read.
  object.reset();
  XMLPushParser parser;
  parser.setLimits(parser_->limits());
  parser.setDocumentName(parser_->documentName());
  // No repeat tag is set on this parser, so the sink is called once, with the root.
  const XMLPushParser::ElementSink sink = [&object](std::unique_ptr<XMLElement>& element) {
    object = xmlobjects::buildObject(*element);
  };
  if (text.empty()) noRoot(parser.documentName());
  parser.feed(bytesOf(text), text.size(), true, sink);
}

void CXMLReaderFunctions::ReadXMLFromFile(const WString& path, Ptr<CountedObject>& object) {
  object.reset();
  XMLPushParser parser;
  parser.setLimits(parser_->limits());
  parser.setDocumentName(XMLEventParser::documentLabel(toUtf8(path)));
  const XMLPushParser::ElementSink sink = [&object](std::unique_ptr<XMLElement>& element) {
    object = xmlobjects::buildObject(*element);
  };
  bool any = false;
  readFileInChunks(path, [&](const char* data, std::size_t n, bool last) {
    // The closing call arrives with nothing read before it only when the file is empty.
    if (last && !any) noRoot(parser.documentName());
    any = true;
    parser.feed(data, n, last, sink);
  });
}

std::unique_ptr<XMLElement> CXMLReaderFunctions::ReadElementTreeFromFile(const WString& path,
                                                                         const XMLLimits& limits) {
  std::unique_ptr<XMLElement> root;
  XMLPushParser parser;
  parser.setLimits(limits);
  parser.setDocumentName(XMLEventParser::documentLabel(toUtf8(path)));
  const XMLPushParser::ElementSink sink = [&root](std::unique_ptr<XMLElement>& element) {
    // Taking the tree out of the parser's hands is what lets it outlive the local parser.
    root = std::move(element);
  };
  bool any = false;
  readFileInChunks(path, [&](const char* data, std::size_t n, bool last) {
    if (last && !any) noRoot(parser.documentName());
    any = true;
    parser.feed(data, n, last, sink);
  });
  return root;
}

std::unique_ptr<XMLElement> CXMLReaderFunctions::ReadElementTreeFromBuffer(const Array<unsigned char>& text,
                                                                           const XMLLimits& limits) {
  std::unique_ptr<XMLElement> root;
  XMLPushParser parser;
  // No document name is set, so a syntax error from a buffer carries no file to point at.
  parser.setLimits(limits);
  const XMLPushParser::ElementSink sink = [&root](std::unique_ptr<XMLElement>& element) {
    root = std::move(element);
  };
  if (text.empty()) noRoot(std::string());
  parser.feed(bytesOf(text), text.size(), true, sink);
  return root;
}

// The registry is shared by the whole process, so a builder registered here serves other readers
// and the chunk parsers too.
void CXMLReaderFunctions::RegisterObjectBuilder(const std::string& elementName, XMLObjectBuilder builder) {
  xmlobjects::registerBuilder(elementName, std::move(builder));
}

void CXMLReaderFunctions::UnregisterObjectBuilder(const std::string& elementName) {
  xmlobjects::unregisterBuilder(elementName);
}

Ptr<CountedObject> CXMLReaderFunctions::BuildObject(const XMLElement& element) {
  return xmlobjects::buildObject(element);
}

}  // namespace quorl
