#pragma once
// Incremental parsing into element trees: bytes go in as chunks of any size, and every element
// whose name is the repeat tag (the document's root when the tag is empty) comes out as an
// element tree the moment its end tag is parsed. Only the element being collected is held, so
// memory is bounded by the largest repeated element, not by the document. The limits of
// XMLEventParser hold (depth, text size, entity expansion).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorl/xml_element.h"
#include "quorl/xml_event_parser.h"

namespace quorl {

class XMLPushParser : private XMLEventParser {
 public:
  /// Receives each completed element; it may take the tree, else the tree's storage is reused.
  using ElementSink = std::function<void(std::unique_ptr<XMLElement>&)>;

  XMLPushParser();
  ~XMLPushParser() override;

  using XMLEventParser::documentName;
  using XMLEventParser::inDocument;
  using XMLEventParser::limits;
  using XMLEventParser::setDocumentName;
  using XMLEventParser::setLimits;

  /// The element name to collect: matched against the name as written and against the name
  /// without its prefix. Takes effect for the elements that start after the call.
  void setRepeatTag(std::string tag) { repeatTag_ = std::move(tag); }
  /// Feeds the next bytes of the document; last ends it. A malformed document throws a
  /// quorl::XMLSyntaxError naming the document, line and column; a failing sink's exception
  /// passes through.
  void feed(const char* data, std::size_t size, bool last, const ElementSink& sink);
  /// Forgets the document being parsed; the next feed starts a new one.
  void reset();

 private:
  void onStart(const char* name, const char** attributes) override;
  void onEnd(const char* name) override;
  void onText(std::string_view text) override;
  void forgetCaptured();
  bool matches(const char* name) const;
  std::unique_ptr<XMLElement> acquire(const char* name);
  void recycle(std::unique_ptr<XMLElement> element);

  std::string repeatTag_;
  std::unique_ptr<XMLElement> captured_;
  std::vector<XMLElement*> open_;  // path from the captured element to the innermost open one
  std::vector<std::unique_ptr<XMLElement>> spare_;
  const ElementSink* sink_ = nullptr;
};

}  // namespace quorl
