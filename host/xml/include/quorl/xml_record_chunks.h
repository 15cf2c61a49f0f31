#pragma once
// Parsing one document in chunks on several threads: a document whose records (the elements of
// the repeat tag) are siblings inside the same enclosing elements is cut at the records' start
// tags, and each chunk is parsed by a parser of its own that is first fed a synthetic opening:
// the start tags of the enclosing elements, with their namespace declarations, on one line. A
// chunk parser then is in the state a parser of the whole document is in at the chunk's start,
// so it makes the same objects; its positions map back to the document's by the chunk's start.
//
// The cut is found by searching the bytes for "<tag", which may also occur in a comment, a
// CDATA section, a processing instruction or an attribute value. A chunk's parser therefore
// proves its end: it parses on into the next chunk's first bytes and must meet a start tag of a
// sibling record exactly there, with no enclosing element closed before. A chunk that cannot
// prove its end (or fails in any way) is left to a serial parse from its start, which is proven
// by the chunk before it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl/object.h"
#include "quorl/ptr.h"
#include "quorl/xml_event_parser.h"

namespace quorl {

class XMLPushParser;

/// Where the records of a document start, and how a chunk parser is opened.
struct XMLRecordSplit {
  std::uint64_t firstRecord = 0;       ///< byte offset of the first record's start tag
  unsigned long line = 1, column = 1;  ///< its position in the document
  std::size_t enclosingDepth = 0;      ///< the elements open around the records
  std::string opening;                 ///< their start tags with their namespace declarations
  unsigned long openingColumns = 0;    ///< the columns the opening takes on its line
};

/// Looks at the beginning of a document (`head`; `whole` when it is all of it) for its first
/// record of `repeatTag` (non-empty). No answer when the document cannot be split: it is not
/// UTF-8, it has a document type declaration with an internal subset (entities, default
/// attributes), it is malformed before the first record, or no record starts in `head`.
std::optional<XMLRecordSplit> findXMLRecordSplit(std::string_view head, bool whole,
                                                 const std::string& repeatTag, const XMLLimits& limits);

/// The first position at or after `from` where "<tag" or "<prefix:tag" followed by white space,
/// '/' or '>' starts; npos when there is none. cutShort tells that one may start in the last
/// bytes, too close to the end to tell.
std::size_t findXMLRecordStart(std::string_view bytes, std::size_t from, std::string_view tag,
                               bool& cutShort);

/// The parser of one chunk; it keeps its storage from chunk to chunk.
class XMLRecordChunkParser {
 public:
  XMLRecordChunkParser();
  ~XMLRecordChunkParser();
  XMLRecordChunkParser(XMLRecordChunkParser&&) noexcept;
  XMLRecordChunkParser& operator=(XMLRecordChunkParser&&) noexcept;

  struct Outcome {
    bool good = false;  ///< every object of the chunk made, and its end proven (or the document ended)
    /// Where the next chunk starts, as this parser counts (line 1 starts with the opening).
    unsigned long endLine = 0, endColumn = 0;
  };
  /// Parses bytes from `start`: up to `boundary` (where the next chunk's first record starts,
  /// proven by parsing on into what follows it), or when `last`, to the end of bytes as the end
  /// of the document. Appends the objects of the records completed in the chunk to objects.
  Outcome parse(const XMLRecordSplit& split, const std::string& repeatTag, const XMLLimits& limits,
                std::string_view bytes, std::size_t start, std::size_t boundary, bool last,
                std::vector<Ptr<CountedObject>>& objects);

 private:
  std::unique_ptr<XMLPushParser> parser_;
};

}  // namespace quorl
