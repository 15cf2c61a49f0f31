#pragma once
// Logical lines and their values: physical lines are joined while a quoted value spans a line
// break, and a logical line is cut into values in place.

#include <cstddef>

#include "quorl/array.h"
#include "quorl/base_string.h"

namespace delimited {

using quorl::wchar;
using quorl::WString;

/// Where physical lines come from: the reader base's line reader, or a test's text.
class PhysicalLines {
 public:
  virtual ~PhysicalLines() = default;
  /// The next line with its line feed (if it has one), or null; valid until the next call.
  virtual const wchar* nextLine(unsigned& length) = 0;
  /// The current zip member has no line left.
  virtual bool atMemberEnd() = 0;
};

/// A value of a line: text inside the line, or inside the line buffer for a line with quotes;
/// null text is undefined.
struct LineValue {
  const wchar* text;
  std::size_t length;
  bool undefined() const noexcept { return text == nullptr; }
};

struct SplitRules {
  wchar delimiter = '\t';
  /// A delimiter of several characters (delimiter is then its first); null for one character.
  const WString* longDelimiter = nullptr;
  /// The character that quotes a value at the start of a field; 0 for no quoting.
  wchar quote = '"';
  /// The character that makes the next one literal, inside and outside quotes; 0 for none.
  wchar escape = 0;
  bool spaceDelimited = false;
  bool trimWhitespace = false;
  bool undefinedGiven = false;
  const WString* undefinedString = nullptr;
  /// The double quote, one delimiter character and no escape: the fast paths' dialect.
  bool plainDialect() const noexcept { return quote == '"' && escape == 0 && longDelimiter == nullptr; }
};

/// Scans text for quotes that open at the start of a field; answers whether a quote is still
/// open at its end. inQuote starts the scan inside a quote (a continuation line).
bool quoteLeftOpen(const wchar* text, std::size_t length, wchar delimiter, bool inQuote);
/// The same on a line's UTF-8 bytes, for an ASCII delimiter: the answer is the decoded line's.
bool quoteLeftOpen(const char* bytes, std::size_t length, char delimiter, bool inQuote);
/// The same with another quote character than the double quote.
bool quoteLeftOpen(const wchar* text, std::size_t length, wchar delimiter, wchar quote, bool inQuote);
bool quoteLeftOpen(const char* bytes, std::size_t length, char delimiter, char quote, bool inQuote);
/// The same for any dialect (quote, escape, delimiter of several characters); the UTF-8 form
/// needs every character of the dialect to be ASCII.
bool quoteLeftOpen(const wchar* text, std::size_t length, const SplitRules& rules, bool inQuote);
bool quoteLeftOpen(const char* bytes, std::size_t length, const SplitRules& rules, bool inQuote);

/// Reads logical lines: one physical line, or several joined by line feeds while a quoted
/// value stays open. The line text comes without its final line feed.
class LogicalLineReader {
 public:
  /// The next logical line, or null at the end of the source or zip member. Adds one to
  /// lineNumber whatever the answer, once for a joined line.
  const wchar* read(PhysicalLines& lines, wchar delimiter, unsigned& lineNumber, std::size_t& length);
  /// The same for the dialect of rules.
  const wchar* read(PhysicalLines& lines, const SplitRules& rules, unsigned& lineNumber, std::size_t& length);
  /// Frees the joined line.
  void release();
  /// The longest joined line, in units; a quoted value running on beyond it fails naming the line.
  void setMaxLength(std::size_t units) noexcept { maxLength_ = units; }

 private:
  template <class OpenTest>
  const wchar* readWith(PhysicalLines& lines, unsigned& lineNumber, std::size_t& length, OpenTest open);

  WString joined_;
  std::size_t maxLength_ = static_cast<std::size_t>(-1);
};

/// Cuts values out of a logical line held in a writable buffer (buffer[length] must exist).
/// Delimiters and closing quotes become ends of text and doubled quotes are collapsed in place.
class LineSplitter {
 public:
  /// Splits buffer into values. asRead is the line's original text (length units) for the
  /// unclosed quote message, which names lineNumber.
  void split(wchar* buffer, std::size_t length, const SplitRules& rules, unsigned lineNumber,
             const wchar* asRead, quorl::Array<LineValue>& values) const;
};

/// Splits a logical line: a line without quotes in place, its values pointing into it; any other
/// line after copying it into a reusable buffer, where quotes are resolved.
class LineBuffer {
 public:
  void split(const wchar* line, std::size_t length, const SplitRules& rules, unsigned lineNumber,
             quorl::Array<LineValue>& values);
  /// The same for a line in a writable buffer of the caller's (line[length] must exist): values
  /// point into it, and quotes are resolved in it. A failure's message may show the line altered.
  void splitInPlace(wchar* line, std::size_t length, const SplitRules& rules, unsigned lineNumber,
                    quorl::Array<LineValue>& values);
  void release();

 private:
  quorl::Array<wchar> buffer_;
  quorl::Array<const wchar*> cuts_;  // delimiter positions of the line being split
  LineSplitter splitter_;
};

}  // namespace delimited
