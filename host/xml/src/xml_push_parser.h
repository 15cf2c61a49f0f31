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
  /// Whether an element of the repeat tag has started since the last reset (always true without
  /// a tag: the root is collected).
  bool repeatTagSeen() const noexcept { return repeatTag_.empty() || repeatSeen_; }
  /// The distinct names of the elements started since the last reset while no element of the
  /// repeat tag had been seen, in the order first met; at most kNamesKept.
  const std::vector<std::string>& elementNamesSeen() const noexcept { return namesSeen_; }
  static constexpr std::size_t kNamesKept = 200;
  using XMLEventParser::setPositionOffset;

  /// Whether an element named `name` is one of `tag` (as written, or without its prefix).
  static bool nameMatches(const std::string& tag, const char* name);

  /// What a parser of one chunk of a document split at the repeat tag's start tags watches for,
  /// once armed (after the synthetic opening of the enclosing elements): an enclosing element
  /// closing (the chunk is then not one of sibling records), and the first event at or past
  /// `boundary`, which must be a start tag there, of a sibling of the records. Either ends the
  /// parse with a ChunkStop.
  struct ChunkWatch {
    std::size_t enclosingDepth = 0;
    bool armed = false;
    bool lastChunk = false;       // the chunk runs to the document's end: no boundary, closing allowed
    long long boundary = -1;      // byte index (in what this parser was fed) of the next chunk's start
    bool boundaryProven = false;  // the start tag at boundary was reached in the expected state
    unsigned long boundaryLine = 0, boundaryColumn = 0;  // its position as this parser counts
  };
  struct ChunkStop {};
  void setChunkWatch(ChunkWatch* watch) noexcept { watch_ = watch; }

 private:
  void onStart(const char* name, const char** attributes) override;
  void onEnd(const char* name) override;
  void onText(std::string_view text) override;
  void forgetCaptured();
  bool matches(const char* name) const;
  std::unique_ptr<XMLElement> acquire(const char* name);
  void recycle(std::unique_ptr<XMLElement> element);

  std::string repeatTag_;
  bool repeatSeen_ = false;
  std::vector<std::string> namesSeen_;  // while the repeat tag is not seen: it tells a misspelled tag
  std::unique_ptr<XMLElement> captured_;
  std::vector<XMLElement*> open_;  // path from the captured element to the innermost open one
  std::vector<std::unique_ptr<XMLElement>> spare_;
  const ElementSink* sink_ = nullptr;
  ChunkWatch* watch_ = nullptr;
};

}  // namespace quorl
