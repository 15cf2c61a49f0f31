#pragma once
// Incremental parsing on expat: bytes go in as chunks of any size, and every element whose name
// is the repeat tag (the document's root when the tag is empty) comes out as an element tree the
// moment its end tag is parsed. Only the element being collected is held, so memory is bounded by
// the largest repeated element, not by the document.

#include <expat.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorl/xml_element.h"

namespace quorl {

class XMLPushParser {
 public:
  /// Receives each completed element; it may take the tree, else the tree's storage is reused.
  using ElementSink = std::function<void(std::unique_ptr<XMLElement>&)>;

  XMLPushParser();
  XMLPushParser(const XMLPushParser&) = delete;
  XMLPushParser& operator=(const XMLPushParser&) = delete;
  ~XMLPushParser();

  /// The element name to collect: matched against the name as written and against the name
  /// without its prefix. Takes effect for the elements that start after the call.
  void setRepeatTag(std::string tag) { repeatTag_ = std::move(tag); }
  /// Feeds the next bytes of the document; last ends it. A malformed document throws a
  /// quorl::Exception naming the line and column; a failing sink's exception passes through.
  void feed(const char* data, std::size_t size, bool last, const ElementSink& sink);
  /// Forgets the document being parsed; the next feed starts a new one.
  void reset();
  /// Whether a document has been started and not yet ended.
  bool inDocument() const noexcept { return started_; }

 private:
  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL onEnd(void* self, const XML_Char* name);
  static void XMLCALL onText(void* self, const XML_Char* text, int length);
  void configure();
  bool matches(const char* name) const;
  std::unique_ptr<XMLElement> acquire(const char* name);
  void recycle(std::unique_ptr<XMLElement> element);
  void fail(std::exception_ptr error);
  [[noreturn]] void raiseSyntaxError();

  XML_Parser parser_ = nullptr;
  std::string repeatTag_;
  bool started_ = false;
  bool broken_ = false;  // the parser stopped on an error; a new document needs a reset first
  int depth_ = 0;        // elements open in the document
  std::unique_ptr<XMLElement> captured_;
  std::vector<XMLElement*> open_;  // path from the captured element to the innermost open one
  std::vector<std::unique_ptr<XMLElement>> spare_;
  const ElementSink* sink_ = nullptr;
  std::exception_ptr pending_;
};

}  // namespace quorl
