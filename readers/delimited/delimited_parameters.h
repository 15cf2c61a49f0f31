#pragma once
// The delimited reader's parameters and the shape of a file: line types, the delimiter (named,
// given or detected), column names and the item delimiter of multi-valued cells.

#include <cstddef>
#include <functional>

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/property.h"

namespace delimited {

using quorl::wchar;
using quorl::WString;

enum LineType : int { kCommentLine = 0, kColumnNamesLine = 1, kColumnTypesLine = 2, kDataLine = 3 };

/// The parameter values in force for one run.
struct DelimitedParameters {
  bool checkSyntax = true;
  bool addEmptyProperties = false;
  bool allLines = false;
  bool trimWhitespace = false;
  WString delimiterText;
  wchar delimiter = '\t';
  bool spaceDelimited = false;
  bool hasColumnNames = true;
  bool hasColumnTypes = false;
  bool undefinedGiven = false;
  WString undefinedString;
  WString useIndexFileText = WString(u"true");
  bool multipleValues = false;
  WString itemDelimiter;
  WString itemDelimiterText;
  bool parseArrayStrings = false;
  /// "DecodeSheetEscapes": values hold the escapes of sheet text files (sheet_escapes.h).
  bool decodeSheetEscapes = false;
  /// Comment lines were declared ("CommentLines" or "TitleLines" above 0).
  bool commentLinesDeclared = false;
  /// A delimiter of several characters ("Delimiter" such as ", "); empty for one character.
  WString longDelimiter;
  /// "QuoteCharacter": the character that quotes values; 0 for none.
  wchar quote = '"';
  bool quoteGiven = false;
  /// "EscapeCharacter": the character that makes the next one literal; 0 for none.
  wchar escape = 0;
  bool escapeGiven = false;
  /// "HeaderLines": the column names are joined from this many lines.
  std::size_t headerLines = 1;
  /// "HasColumnNames" true or "HeaderLines" given: the dialect sniffer leaves the header alone.
  bool headerGiven = false;
  /// "Delimiter" is "Sniff": each source's dialect is found from its first lines.
  bool sniff = false;
};

/// Declares entry n (from 1) of a type list as t; a shorter list grows to n entries of filler.
void declareEntry(quorl::Array<int>& list, std::size_t n, int t, int filler);

/// The declared types of lines, as ranges of line numbers (from 1), so that a declaration of
/// many lines ("TitleLines=2000000000") costs nothing by its count. A later declaration of a line
/// overrides an earlier one; lines declared by none are data.
class LineTypes {
 public:
  void declare(std::size_t first, std::size_t last, int type);
  int typeOf(std::size_t n) const noexcept {
    if (n > lastDeclared_ || n == 0) return kDataLine;
    return lookUp(n);
  }
  /// The first line (from 1) whose type is none of the excluded types.
  std::size_t firstLineNotOf(std::initializer_list<int> excluded) const;
  void clear() noexcept;
  void swap(LineTypes& other) noexcept;
  bool empty() const noexcept { return ranges_.empty(); }
  /// Forgets the declarations of a type (their lines become data unless declared otherwise).
  void dropType(int type);
  /// The last line (from 1) declared of some type; every later line is a data line.
  std::size_t lastDeclared() const noexcept { return lastDeclared_; }

 private:
  struct Range {
    std::size_t first, last;
    int type;
  };
  int lookUp(std::size_t n) const noexcept;
  quorl::Array<Range> ranges_;
  std::size_t lastDeclared_ = 0;
};

/// Reads every parameter but "CheckSyntax" (read before the reader base starts) into p and
/// declares comment, column names and column types lines through declareLine(first, last, type).
void readShapeParameters(quorl::iPropertyCollection* params, DelimitedParameters& p,
                         const LineTypes& lineTypes,
                         const std::function<void(std::size_t, std::size_t, int)>& declareLine);

/// Declares the column names lines (HeaderLines of them) and the column types line after the
/// comment lines declared so far, as "HasColumnNames" and "HasColumnTypes" ask.
void declareHeadLines(const DelimitedParameters& p, const LineTypes& lineTypes,
                      const std::function<void(std::size_t, std::size_t, int)>& declareLine);

/// A "Delimiter" text of several characters that names no delimiter and holds a character that
/// is neither a letter nor a digit (so that a misspelt name is still refused).
bool isLongDelimiterText(const WString& text);

/// Joins the values of one more header line into the header texts of the columns: the blank-
/// trimmed texts of the lines joined by "_", empty texts left out (first: the first line).
void joinHeaderLine(quorl::Array<WString>& joined, const WString* texts, std::size_t count, bool first);

/// One character, or one of the names tab, space, comma, colon, semicolon (A-Z folded).
bool delimiterFromText(const WString& text, wchar& delimiter);
/// The delimiter a line suggests: the first present outside double quotes of tab, comma,
/// space, colon and semicolon; tab when none is.
wchar detectDelimiter(const wchar* line, std::size_t length);
/// Decides the delimiter of a source from its first line that is not a comment; throws the
/// invalid delimiter message for a text that is neither a delimiter nor "FigureOut".
wchar settleDelimiter(const WString& delimiterText, const wchar* line, std::size_t length);

/// The property name a column header gives: x[3] names x, blanks are trimmed, and an empty
/// header becomes Column<namesSoFar + 1>.
WString columnNameFromHeader(const wchar* text, std::size_t length, std::size_t namesSoFar);
/// "Column" followed by a number.
WString numberedColumnName(std::size_t number);

}  // namespace delimited
