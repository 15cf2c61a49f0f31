/*
 * Splits a document at its record start tags so that pieces can be parsed apart from each other.
 * findXMLRecordSplit parses the head up to the first record and rebuilds the enclosing start tags;
 * findXMLRecordStart then looks for likely cut points by plain byte search. XMLRecordChunkParser
 * parses one piece behind the rebuilt opening and checks that the cut at its end was a real one.
 * When a step cannot be sure it reports no split or a chunk that is not good, and the caller is
 * left to parse serially.
 */
#include "quorl/xml_record_chunks.h"

#include <cstring>
#include <string>

#include "quorl/xml_escape.h"
#include "xml_object_registry.h"
#include "xml_push_parser.h"

namespace quorl {

namespace {

// The head of the beginning looked at for the first record, after any XML declaration.
bool isUtf8(std::string_view head) {
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xEF &&
      static_cast<unsigned char>(head[1]) == 0xBB && static_cast<unsigned char>(head[2]) == 0xBF)
    head.remove_prefix(3);
  if (head.empty()) return true;
  const auto first = static_cast<unsigned char>(head[0]);
  // A leading zero byte or either byte of a UTF-16 byte order mark; the search for tags compares
  // single bytes and cannot work on such text.
  if (first == 0x00 || first == 0xFE || first == 0xFF) return false;  // UTF-16 or UTF-32
  if (head.size() > 1 && head[1] == '\0') return false;
  if (head.substr(0, 5) != "<?xml") return true;
  const std::size_t close = head.find("?>");
  // The declaration does not end within the bytes looked at, so its encoding cannot be known.
  if (close == std::string_view::npos) return false;
  const std::string_view decl = head.substr(0, close);
  const std::size_t at = decl.find("encoding");
  // Without a byte order mark or a declared encoding, XML is UTF-8 by default.
  if (at == std::string_view::npos) return true;
  std::size_t quote = decl.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return false;
  const std::size_t end = decl.find(decl[quote], quote + 1);
  if (end == std::string_view::npos) return false;
  std::string name(decl.substr(quote + 1, end - quote - 1));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
}

bool isNamespaceDeclaration(const char* name) {
  return std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}

// Columns as the parser counts them: characters, not bytes.
unsigned long columnsOf(const std::string& text) {
  unsigned long n = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped: a two-byte letter such as C3
  // A9 counts as one column.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Parses up to the first record's start tag, keeping the open elements' namespace declarations.
class FirstRecordFinder final : public XMLEventParser {
 public:
  // Thrown from the callbacks to end the parse early: Found once split is filled, Refused when the
  // document is unfit for splitting.
  struct Found {};
  struct Refused {};
  explicit FirstRecordFinder(const std::string& tag) : tag_(tag) { setTextWanted(false); }

  std::optional<XMLRecordSplit> split;

 private:
  void onStart(const char* name, const char** atts) override {
    if (XMLPushParser::nameMatches(tag_, name)) {
      XMLRecordSplit s;
      s.firstRecord = static_cast<std::uint64_t>(currentByteIndex());
      s.line = currentLine();
      s.column = currentColumn();
      s.enclosingDepth = depth() - 1;
      // Example: for <r xmlns:m="u"><list id="3"><m:rec> the opening is <r xmlns:m="u"><list>,
      // with 21 columns and an enclosing depth of 2. The record itself is not yet in open_.
      for (const std::string& o : open_) s.opening += o;
      s.openingColumns = columnsOf(s.opening);
      split = std::move(s);
      throw Found{};
    }
    std::string o = "<";
    o += name;
    for (const char** a = atts; *a; a += 2) {
      // Declarations are kept because the records may use their prefixes; other attributes of the
      // enclosing elements do not reach a record.
      if (!isNamespaceDeclaration(a[0])) continue;
      o += ' ';
      o += a[0];
      o += "=\"";
      // A bare quote or ampersand in the value would break the rebuilt tag.
      appendXMLEscaped(o, a[1], XMLEscapeContext::kAttribute);
      o += '"';
    }
    o += '>';
    open_.push_back(std::move(o));
  }
  void onEnd(const char*) override { open_.pop_back(); }
  void onDoctype(bool internalSubset) override {
    // An internal subset can declare entities, which a chunk parsed behind the rebuilt opening
    // would not know.
    if (internalSubset) throw Refused{};
  }

  // A reference, so the caller's string must outlive the finder.
  const std::string& tag_;
  std::vector<std::string> open_;
};

bool isNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }
bool isNameChar(char c) { return !isNameEnd(c) && c != '<' && c != ':' && c != '"' && c != '\'' && c != '='; }

}  // namespace

std::optional<XMLRecordSplit> findXMLRecordSplit(std::string_view head, bool whole,
                                                 const std::string& repeatTag, const XMLLimits& limits) {
  if (repeatTag.empty() || !isUtf8(head.substr(0, 1024))) return std::nullopt;
  FirstRecordFinder finder(repeatTag);
  finder.setLimits(limits);
  try {
    // If the head is only part of the document, running out of bytes before a record is no error;
    // the result is then simply empty.
    finder.feed(head.data(), head.size(), whole);
  } catch (const FirstRecordFinder::Found&) {
    return std::move(finder.split);
  } catch (...) {
    // Refused, malformed or beyond a limit: the serial parse says so in its own words.
  }
  return std::nullopt;
}

// Finds the '<' of the next start tag of the tag at or after from. This is a text search, so a hit
// may lie inside a comment or CDATA section; the chunk parser has to prove it. With npos, cutShort
// tells that a start tag may run on past the end of the bytes.
std::size_t findXMLRecordStart(std::string_view bytes, std::size_t from, std::string_view tag,
                               bool& cutShort) {
  cutShort = false;
  if (tag.empty()) return std::string_view::npos;
  std::size_t at = from;
  while (at < bytes.size()) {
    const void* hit = memmem(bytes.data() + at, bytes.size() - at, tag.data(), tag.size());
    if (!hit) {
      // A '<' among the last bytes may begin a start tag of the tag that the bytes cut short.
      const std::size_t tail = tag.size() + 512;
      // Looks at the last bytes only, as many as a tag with the longest prefix accepted below can
      // take, and never before from.
      const std::size_t tailStart = bytes.size() - from > tail ? bytes.size() - tail : from;
      cutShort = bytes.find('<', tailStart) != std::string_view::npos;
      return std::string_view::npos;
    }
    const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
    at = i + 1;
    const std::size_t after = i + tag.size();
    if (after >= bytes.size()) {
      // The name touches the end of the bytes, so "rec" cannot be told from the beginning of
      // "record".
      cutShort = true;
      return std::string_view::npos;
    }
    // Passes over longer names such as "records". End tags fall out below, since a '/' precedes
    // their name or prefix.
    if (!isNameEnd(bytes[after]) || i == 0) continue;
    std::size_t lt = std::string_view::npos;
    if (bytes[i - 1] == '<') {
      lt = i - 1;
    } else if (bytes[i - 1] == ':') {
      // Walks back over the prefix. For "<m:rec " with '<' at 10, i is 13 and j goes from 12 to
      // 11, where the '<' before it gives 10. An empty prefix, as in "<:rec", is not accepted.
      std::size_t j = i - 1;
      while (j > 0 && i - j < 512 && isNameChar(bytes[j - 1])) --j;
      if (j > 0 && j < i - 1 && bytes[j - 1] == '<') lt = j - 1;
    }
    // The name can lie after from while its '<' lies before it; that tag belongs to the preceding
    // range.
    if (lt == std::string_view::npos || lt < from) continue;
    return lt;
  }
  return std::string_view::npos;
}

XMLRecordChunkParser::XMLRecordChunkParser() : parser_(std::make_unique<XMLPushParser>()) {}
XMLRecordChunkParser::~XMLRecordChunkParser() = default;
XMLRecordChunkParser::XMLRecordChunkParser(XMLRecordChunkParser&&) noexcept = default;
XMLRecordChunkParser& XMLRecordChunkParser::operator=(XMLRecordChunkParser&&) noexcept = default;

// Parses the bytes from start on. They must reach past boundary far enough to hold the whole start
// tag there, since only that event proves the cut. The end position is counted by this parser,
// with the opening placed before the chunk on its first line.
XMLRecordChunkParser::Outcome XMLRecordChunkParser::parse(const XMLRecordSplit& split,
                                                          const std::string& repeatTag,
                                                          const XMLLimits& limits, std::string_view bytes,
                                                          std::size_t start, std::size_t boundary, bool last,
                                                          std::vector<Ptr<CountedObject>>& objects) {
  Outcome outcome;
  XMLPushParser& p = *parser_;
  XMLPushParser::ChunkWatch watch;
  watch.enclosingDepth = split.enclosingDepth;
  watch.lastChunk = last;
  // Moved into the parser's own byte count, which begins with the opening: 21 bytes of opening,
  // start 1000 and boundary 5000 give 4021. The boundary must not lie before start.
  watch.boundary = last ? -1 : static_cast<long long>(split.opening.size() + (boundary - start));
  // The parser is reused from chunk to chunk; reset drops what the previous one left but keeps the
  // spare elements.
  p.reset();
  p.setLimits(limits);
  p.setRepeatTag(repeatTag);
  p.setChunkWatch(&watch);
  // The watch lives on this stack frame while the parser lives on, so its pointer is cleared on
  // every way out.
  struct Unwatch {
    XMLPushParser& p;
    ~Unwatch() { p.setChunkWatch(nullptr); }
  } unwatch{p};
  const XMLPushParser::ElementSink sink = [&objects](std::unique_ptr<XMLElement>& element) {
    if (Ptr<CountedObject> o = xmlobjects::buildObject(*element)) objects.push_back(std::move(o));
  };
  try {
    p.feed(split.opening.data(), split.opening.size(), false, sink);
    watch.armed = true;
    p.feed(bytes.data() + start, bytes.size() - start, last, sink);
    outcome.good = last;  // without a proven boundary, a chunk that is not the last is not good
  } catch (const XMLPushParser::ChunkStop&) {
    // A stop caused by an enclosing element closing, or by an event past the boundary, leaves this
    // false.
    outcome.good = watch.boundaryProven;
    outcome.endLine = watch.boundaryLine;
    outcome.endColumn = watch.boundaryColumn;
  } catch (...) {
    outcome.good = false;  // the serial parse from the chunk's start tells what is wrong
  }
  if (!last && !watch.boundaryProven) outcome.good = false;
  // Empties the whole vector, so records are not delivered twice when the chunk is parsed again.
  // Pass a vector that holds nothing from other chunks.
  if (!outcome.good) objects.clear();
  return outcome;
}

}  // namespace quorl
