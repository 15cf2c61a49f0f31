#pragma once
// An HTML table laid out as records, the way data frame readers of HTML tables lay it out: header
// rows name the columns, spans repeat a cell's text into every cell they cover, body rows and then
// footer rows are the records.

#include <string_view>
#include <vector>

#include "quorl/base_string.h"
#include "quorl/html_tables.h"

namespace kex {

struct HtmlTableLayout {
  /// One name per column, each different from the others and from the reserved name.
  std::vector<quorl::WString> names;
  /// The records, each with one text per column (short rows padded with empty texts).
  std::vector<std::vector<quorl::WString>> rows;
};

/// The header rows are the <thead> rows or, without one, the leading rows that hold only <th>
/// cells; several header rows give a name per column of their texts joined by "_" (each text
/// once where a span repeats it), all-empty header rows left out. A column without a name is
/// Column<n> (from 1); a repeated name gains ".1", ".2" (the first free one). Spans do not reach
/// from one row group into the next; a row span past the last row adds rows.
HtmlTableLayout layOutHtmlTable(const quorl::HtmlTable& table, const quorl::WString& reservedName);

/// A cell's text with its blanks tidied: blanks at both ends removed, each run of line breaks and
/// each run of two or more blanks made one space (a single tab or no-break space stays).
quorl::WString tidyCellText(std::string_view utf8);

}  // namespace kex
