#pragma once
// Finds the dialect of delimited text from its first lines: every candidate delimiter (comma,
// tab, semicolon, pipe, colon, space), quote (double, single, none) and escape (none, backslash)
// cuts the lines into rows, and the candidate whose rows agree best on their number of values
// wins. The rows before the first row of that number are a preamble; the first row after it is a
// header when some column's values are all numbers, dates or truth values and its first value
// is not.

#include <cstddef>
#include <string>

#include "quorl/array.h"
#include "quorl/base_string.h"

namespace delimited {

using quorl::wchar;
using quorl::WString;

/// What the user fixed; the sniffer tries only the rest.
struct SniffHints {
  bool quoteGiven = false;
  wchar quote = '"';
  bool escapeGiven = false;
  wchar escape = 0;
  bool headerGiven = false;
};

struct SniffedDialect {
  wchar delimiter = ',';
  wchar quote = '"';              ///< 0: no quoting
  wchar escape = 0;               ///< 0: none
  std::size_t preambleLines = 0;  ///< logical lines before the header (or the first data row)
  bool header = false;            ///< the line after the preamble holds column names
  std::size_t columns = 1;
  std::size_t rowsAgreeing = 0;  ///< rows of the sample with that many values
  std::size_t rows = 0;          ///< rows of the sample after the preamble
};

/// Sniffs physical lines (without their line ends). complete: the lines are the whole source,
/// so that the last row is whole.
SniffedDialect sniffDialect(const quorl::Array<WString>& lines, bool complete, const SniffHints& hints);

/// "delimiter ',', quote '\"', escape none, 2 preamble lines, header" and the like.
std::string describeDialect(const SniffedDialect& d);

}  // namespace delimited
