/*
 * Turns parameter values into a DelimitedParameters and keeps the declared types of lines.
 * readShapeParameters works in a fixed order: comment lines are declared first, then the delimiter
 * and its dialect are read, then the names and types lines are placed on the lines still free.
 * Declarations go out through a callback while free lines are looked up in a LineTypes, so the
 * callback must write to that same object. The other functions settle a source's delimiter and
 * make column names from header texts.
 */
#include "readers/delimited/delimited_parameters.h"

#include <algorithm>

#include "quorl/exception.h"
#include "quorl/util.h"

namespace delimited {

using quorl::Array;
using quorl::iProperty;
using quorl::iPropertyCollection;

// Entry numbers start at 1 and 0 is ignored. Declaring entry 3 in a list of one grows it to three:
// entry 2 takes the filler, entry 3 takes t.
void declareEntry(Array<int>& list, std::size_t n, int t, int filler) {
  if (n == 0) return;
  if (list.size() < n) list.resize(n, filler);
  list[n - 1] = t;
}

// Ranges are appended without merging, so their order is the order of declaration, which lookUp
// relies on. A first line of 0 is taken as 1, and a range then empty, such as 0 to 0, is dropped.
void LineTypes::declare(std::size_t first, std::size_t last, int type) {
  if (first == 0) first = 1;
  if (last < first) return;
  ranges_.push_back(Range{first, last, type});
  lastDeclared_ = std::max(lastDeclared_, last);
}

int LineTypes::lookUp(std::size_t n) const noexcept {
  // The newest declaration holding the line wins.
  for (std::size_t i = ranges_.size(); i-- > 0;)
    if (n >= ranges_[i].first && n <= ranges_[i].last) return ranges_[i].type;
  return kDataLine;
}

// Jumps from range to range, so a title of 2000000000 lines takes one step: from n = 1, next
// becomes 2000000001, which is past lastDeclared_ and is returned. Lines past lastDeclared_ are
// returned even if data lines are excluded, which also ends the loop.
std::size_t LineTypes::firstLineNotOf(std::initializer_list<int> excluded) const {
  auto isExcluded = [&](int t) { return std::find(excluded.begin(), excluded.end(), t) != excluded.end(); };
  std::size_t n = 1;
  for (;;) {
    if (n > lastDeclared_ || !isExcluded(lookUp(n))) return n;
    // Skip the whole range that holds n, not line by line.
    std::size_t next = n + 1;
    // Newest first finds the range that decides the type of n; older ranges holding n are
    // overridden and must not lengthen the jump.
    for (std::size_t i = ranges_.size(); i-- > 0;) {
      const Range& r = ranges_[i];
      if (n >= r.first && n <= r.last) {
        if (isExcluded(r.type)) next = std::max(next, r.last + 1);
        break;
      }
    }
    // A newer range inside the skipped one may declare a line of another type.
    for (const Range& r : ranges_)
      if (r.first > n && r.first < next && !isExcluded(r.type)) next = std::min(next, r.first);
    n = next;
  }
}

void LineTypes::dropType(int type) {
  quorl::Array<Range> kept;
  lastDeclared_ = 0;
  for (const Range& r : ranges_) {
    if (r.type == type) continue;
    kept.push_back(r);
    lastDeclared_ = std::max(lastDeclared_, r.last);
  }
  ranges_.swap(kept);
}

void LineTypes::clear() noexcept {
  ranges_.clear();
  lastDeclared_ = 0;
}

void LineTypes::swap(LineTypes& other) noexcept {
  ranges_.swap(other.ranges_);
  std::swap(lastDeclared_, other.lastDeclared_);
}

namespace {

struct NamedCharacter {
  const char* name;
  wchar character;
};

constexpr NamedCharacter kDelimiterNames[] = {
    {"tab", '\t'}, {"space", ' '}, {"comma", ','}, {"colon", ':'}, {"semicolon", ';'}};
// The order in which the item delimiter names are tried.
constexpr NamedCharacter kItemDelimiterNames[] = {{"tab", '\t'},      {"space", ' '}, {"comma", ','},
                                                  {"semicolon", ';'}, {"colon", ':'}, {"linefeed", '\n'}};

using quorl::util::parameterValue;

void readBool(iPropertyCollection* params, const char16_t* name, bool& target) {
  // The target's present value is the default, so callers set it before the call.
  target = quorl::util::getBoolParam(params, name, target);
}

void readCommentLines(iPropertyCollection* params, DelimitedParameters& p,
                      const std::function<void(std::size_t, std::size_t, int)>& declareLine) {
  if (const quorl::Value* v = parameterValue(params, u"CommentLines")) {
    Array<long long> starts, ends;
    quorl::util::stringToLongRanges(v->getString(), starts, ends);
    for (std::size_t r = 0; r < starts.size(); ++r) {
      if (ends[r] == -1) throw quorl::Exception(u"Cannot use comment to end of file");
      const long long first = std::max(starts[r], 1LL);
      if (first > ends[r]) continue;
      declareLine(static_cast<std::size_t>(first), static_cast<std::size_t>(ends[r]), kCommentLine);
      p.commentLinesDeclared = true;
    }
  }
  if (const quorl::Value* v = parameterValue(params, u"TitleLines")) {
    long long n = quorl::util::parameterInteger(*v, u"TitleLines");
    if (n < 0) throw quorl::BadParameterException(WString(u"TitleLines"), v->getString());
    if (n > 0) {
      declareLine(1, static_cast<std::size_t>(n), kCommentLine);
      p.commentLinesDeclared = true;
    }
  }
}

void readItemDelimiter(iPropertyCollection* params, DelimitedParameters& p) {
  p.multipleValues = false;
  p.itemDelimiter.clear();
  const quorl::Value* v = parameterValue(params, u"MultipleValueDelimiter");
  if (!v) return;
  p.multipleValues = true;
  p.itemDelimiterText = v->getString();
  const WString& text = p.itemDelimiterText;
  if (text.length() == 1) {
    p.itemDelimiter = text;
    return;
  }
  if (text.equalsAscii("None", true)) {
    p.multipleValues = false;
    return;
  }
  for (const NamedCharacter& named : kItemDelimiterNames) {
    if (text.equalsAscii(named.name, true)) {
      p.itemDelimiter = WString(1, named.character);
      return;
    }
  }
  throw quorl::BadParameterException(WString(u"MultipleValueDelimiter"), text);
}

// One character or "None" (A-Z folded): the character, or 0.
wchar readDialectCharacter(iPropertyCollection* params, const char16_t* name, wchar absent, bool& given) {
  // given tells an absent parameter, which yields the caller's default, from None, which yields 0.
  given = false;
  const quorl::Value* v = parameterValue(params, name);
  if (!v) return absent;
  given = true;
  const WString text = v->getString();
  if (text.equalsAscii("None", true)) return 0;
  if (text.length() != 1 || text[0] == '\n' || text[0] == '\r')
    throw quorl::BadParameterException(WString(name), text);
  return text[0];
}

void readDialect(iPropertyCollection* params, DelimitedParameters& p) {
  p.longDelimiter.clear();
  p.sniff = p.delimiterText.equalsAscii("Sniff", true);
  // For ", " the whole text goes to longDelimiter and delimiter holds the comma alone.
  // spaceDelimited is false even for a text such as " | ", whose first character is a space.
  if (isLongDelimiterText(p.delimiterText)) {
    for (wchar c : p.delimiterText.str())
      if (c == '\n' || c == '\r') throw quorl::BadParameterException(WString(u"Delimiter"), p.delimiterText);
    p.longDelimiter = p.delimiterText;
    p.delimiter = p.longDelimiter[0];
    p.spaceDelimited = false;
  }
  p.quote = readDialectCharacter(params, u"QuoteCharacter", '"', p.quoteGiven);
  p.escape = readDialectCharacter(params, u"EscapeCharacter", 0, p.escapeGiven);
  // A character with two roles would make lines ambiguous.
  if (p.escape && p.escape == p.quote)
    throw quorl::BadParameterException(WString(u"EscapeCharacter"), WString(1, p.escape));
  // A clash with the delimiter is tested just when the text names one. Before detection
  // p.delimiter is a provisional tab, and an escape character of tab must not be refused on its
  // account.
  const bool oneDelimiter = p.longDelimiter.empty() && delimiterFromText(p.delimiterText, p.delimiter);
  if (oneDelimiter && p.escape && p.escape == p.delimiter)
    throw quorl::BadParameterException(WString(u"EscapeCharacter"), WString(1, p.escape));
  if (oneDelimiter && p.quoteGiven && p.quote && p.quote == p.delimiter)
    throw quorl::BadParameterException(WString(u"QuoteCharacter"), WString(1, p.quote));
}

void readHeaderLines(iPropertyCollection* params, DelimitedParameters& p) {
  p.headerLines = 1;
  // Only names said to be there fix the header: a host fills in HasColumnNames false by default.
  p.headerGiven = p.hasColumnNames;
  const quorl::Value* v = parameterValue(params, u"HeaderLines");
  if (!v) return;
  const long long n = quorl::util::parameterInteger(*v, u"HeaderLines");
  // HeaderLines 0 says there are no names, which HasColumnNames true contradicts.
  if (n < 0 || (n == 0 && p.hasColumnNames))
    throw quorl::BadParameterException(WString(u"HeaderLines"), v->getString());
  // A count of 0 turns the names off and leaves headerLines at 1; a count of 2 turns them on even
  // where HasColumnNames is absent or false.
  p.headerLines = n == 0 ? 1 : static_cast<std::size_t>(n);
  p.hasColumnNames = n > 0;
  p.headerGiven = true;
}

}  // namespace

void declareHeadLines(const DelimitedParameters& p, const LineTypes& lineTypes,
                      const std::function<void(std::size_t, std::size_t, int)>& declareLine) {
  if (p.hasColumnNames) {
    for (std::size_t k = 0; k < p.headerLines; ++k) {
      const std::size_t n = lineTypes.firstLineNotOf({kCommentLine, kColumnNamesLine});
      declareLine(n, n, kColumnNamesLine);
    }
  }
  if (p.hasColumnTypes) {
    const std::size_t n = lineTypes.firstLineNotOf({kCommentLine, kColumnNamesLine});
    declareLine(n, n, kColumnTypesLine);
  }
}

// "||" and ", " pass; "tabb" does not, so settleDelimiter refuses it. Accented letters count as
// neither letter nor digit here.
bool isLongDelimiterText(const WString& text) {
  if (text.length() < 2) return false;
  wchar ignored = 0;
  if (delimiterFromText(text, ignored) || text.equalsAscii("FigureOut", true) ||
      text.equalsAscii("Sniff", true))
    return false;
  for (wchar c : text.str()) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return true;
  }
  return false;
}

// The lines "Sales", "" and then "2020", "Name" give "Sales_2020" and "Name". A longer line adds
// columns, and a shorter one leaves the further columns as they are.
void joinHeaderLine(Array<WString>& joined, const WString* texts, std::size_t count, bool first) {
  if (first) joined.clear();
  if (joined.size() < count) joined.resize(count);
  for (std::size_t j = 0; j < count; ++j) {
    const WString part = quorl::util::trimBlanks(texts[j]);
    if (part.empty()) continue;
    if (!joined[j].empty()) joined[j].push_back('_');
    joined[j].append(part);
  }
}

void readShapeParameters(iPropertyCollection* params, DelimitedParameters& p, const LineTypes& lineTypes,
                         const std::function<void(std::size_t, std::size_t, int)>& declareLine) {
  p.commentLinesDeclared = false;
  // Comments come first, since declareHeadLines further down puts the header on lines they have
  // not taken.
  readCommentLines(params, p, declareLine);

  // p may hold an earlier run's values, and readBool would take those as defaults.
  p.addEmptyProperties = p.allLines = p.trimWhitespace = p.decodeSheetEscapes = false;
  readBool(params, u"DecodeSheetEscapes", p.decodeSheetEscapes);
  readBool(params, u"AddEmptyProperties", p.addEmptyProperties);
  readBool(params, u"AllLines", p.allLines);
  readBool(params, u"TrimWhitespace", p.trimWhitespace);

  p.delimiterText.clear();
  if (const quorl::Value* v = parameterValue(params, u"Delimiter")) p.delimiterText = v->getString();
  // Detection happens per source; until then a text that names no delimiter stands for tab.
  if (!delimiterFromText(p.delimiterText, p.delimiter)) p.delimiter = '\t';
  p.spaceDelimited = p.delimiter == ' ';

  readDialect(params, p);
  p.hasColumnNames = false;
  readBool(params, u"HasColumnNames", p.hasColumnNames);
  readHeaderLines(params, p);
  p.hasColumnTypes = false;
  readBool(params, u"HasColumnTypes", p.hasColumnTypes);
  declareHeadLines(p, lineTypes, declareLine);
  p.undefinedGiven = false;
  p.undefinedString.clear();
  if (const quorl::Value* v = parameterValue(params, u"UndefinedString")) {
    WString text = v->getString();
    // An empty text counts as not given; EmptyString asks for the empty string, with
    // undefinedGiven true.
    if (!text.empty()) {
      p.undefinedGiven = true;
      p.undefinedString = text.equalsAscii("EmptyString", true) ? WString() : text;
    }
  }

  p.useIndexFileText = WString(u"true");
  if (const quorl::Value* v = parameterValue(params, u"UseIndexFile")) p.useIndexFileText = v->getString();

  readItemDelimiter(params, p);

  p.parseArrayStrings = false;
  readBool(params, u"ParseNDimensionalArrayStrings", p.parseArrayStrings);
}

// delimiter is written only on success, so a caller can preset a fallback.
bool delimiterFromText(const WString& text, wchar& delimiter) {
  if (text.length() == 1) {
    delimiter = text[0];
    return true;
  }
  for (const NamedCharacter& named : kDelimiterNames) {
    if (text.equalsAscii(named.name, true)) {
      delimiter = named.character;
      return true;
    }
  }
  return false;
}

// Presence and rank decide, not counts: "a b c,d" gives the comma although spaces are more
// frequent. A doubled quote inside a quoted value flips inQuote twice and so changes nothing.
wchar detectDelimiter(const wchar* line, std::size_t length) {
  bool tab = false, comma = false, space = false, colon = false, semicolon = false;
  bool inQuote = false;
  for (std::size_t i = 0; i < length; ++i) {
    wchar c = line[i];
    if (c == '"') {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    switch (c) {
      case '\t':
        tab = true;
        break;
      case ',':
        comma = true;
        break;
      case ' ':
        space = true;
        break;
      case ':':
        colon = true;
        break;
      case ';':
        semicolon = true;
        break;
      default:
        break;
    }
  }
  if (tab) return '\t';
  if (comma) return ',';
  if (space) return ' ';
  if (colon) return ':';
  if (semicolon) return ';';
  return '\t';
}

wchar settleDelimiter(const WString& delimiterText, const wchar* line, std::size_t length) {
  wchar delimiter = '\t';
  // A single or named delimiter is returned without a look at the line. An empty text, FigureOut
  // and Sniff go on to detection.
  if (delimiterFromText(delimiterText, delimiter)) return delimiter;
  if (isLongDelimiterText(delimiterText)) return delimiterText[0];
  // A source too short to sniff is taken as the first-line rule takes it.
  if (!delimiterText.empty() && !delimiterText.equalsAscii("FigureOut", true) &&
      !delimiterText.equalsAscii("Sniff", true))
    throw quorl::Exception(
        u"Invalid delimiter code '%ls'.  Valid values are: any single character, 'tab', 'space', or 'comma'.",
        delimiterText.c_str());
  return detectDelimiter(line, length);
}

WString numberedColumnName(std::size_t number) {
  WString name(u"Column");
  name.appendAscii(std::to_string(number));
  return name;
}

WString columnNameFromHeader(const wchar* text, std::size_t length, std::size_t namesSoFar) {
  // A header x[3] names the column x: the final bracket holds nothing but decimal digits and
  // does not open at the first character.
  if (length > 0 && text[length - 1] == ']') {
    // For x[3], open moves back from 3 to 2, so bracket is 1 and the length is cut to 1. x[] is
    // cut too, as no character fails the digit test; [3] stays whole because its bracket is at 0.
    std::size_t open = length - 1;
    while (open > 0 && text[open - 1] != '[') --open;
    if (open > 0) {
      std::size_t bracket = open - 1;
      bool digits = true;
      for (std::size_t i = open; i + 1 < length; ++i)
        if (text[i] < '0' || text[i] > '9') digits = false;
      if (bracket > 0 && digits) length = bracket;
    }
  }
  // Trimming follows the cut, so "x [3]" gives x. An empty header after two names becomes Column3.
  const wchar* begin = text;
  const wchar* end = text + length;
  quorl::util::trimBlanksInPlace(begin, end);
  if (begin == end) return numberedColumnName(namesSoFar + 1);
  return WString(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace delimited
