#pragma once
// The tables of an HTML document as an HTML5 parser builds them: implied end tags closed, row
// groups inserted, stray content moved out of the table, as a browser reads the page. Each
// table's rows and cells come as written, spans not yet filled in.

#include <string>
#include <string_view>
#include <vector>

namespace quorl {

/// One <td> or <th>.
struct HtmlTableCell {
  /// The cell's text content: comments left out, each <br> a line feed, and the content of
  /// elements styled display:none left out.
  std::string text;
  bool header = false;  // a <th>
  /// The span attributes read by the HTML rules for non-negative integers (leading blanks and
  /// trailing text ignored); absent, zero or unreadable is 1, at most 1000 columns, 65534 rows.
  unsigned rowSpan = 1;
  unsigned colSpan = 1;
};

/// The row group a row stands in.
enum class HtmlRowGroup { kHead, kBody, kFoot };

struct HtmlTableRow {
  HtmlRowGroup group = HtmlRowGroup::kBody;
  std::vector<HtmlTableCell> cells;
};

struct HtmlTable {
  /// The table's own rows in document order; a nested table's rows are in that table's entry.
  std::vector<HtmlTableRow> rows;
  /// All the text inside the table (caption and nested tables included, comments left out).
  std::string text;
  /// The table element itself is styled display:none.
  bool hidden = false;
};

/// Parses a UTF-8 document and answers its <table> elements in document order, a nested table
/// after the table that holds it. Bytes that are not UTF-8 read as U+FFFD.
std::vector<HtmlTable> readHtmlTables(std::string_view utf8);

}  // namespace quorl
