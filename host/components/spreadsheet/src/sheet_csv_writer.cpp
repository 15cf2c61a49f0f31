/*
 * Writes a sparse sheet as CSV, filling the gaps between held rows and cells so that each line has
 * the sheet's full column count. It walks rows and cells once, which relies on both being in
 * ascending order.
 */
#include <ostream>
#include <string>

#include "quorl/spreadsheet_workbook.h"

namespace quorl::sheets {

namespace {

// Doubles inner quotes when quoting: a"b becomes "a""b".
void writeField(const std::string& field, std::ostream& out) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out << field;
    return;
  }
  out << '"';
  for (char c : field) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

}  // namespace

void writeSheetCsv(const Sheet& sheet, std::ostream& out) {
  auto held = sheet.rows.begin();
  for (std::size_t r = 0; r < sheet.rowCount; ++r) {
    // The iterator advances only on a match, so a missing row yields null and the held row waits
    // for its turn.
    const SheetRow* row = held != sheet.rows.end() && held->index == r ? &*held++ : nullptr;
    // An empty line could be taken for no record at all, so a lone empty field is written as a
    // quoted one.
    if (sheet.columnCount == 1 && row == nullptr) {
      out << "\"\"\n";
      continue;
    }
    std::size_t next = 0;  // of the row's cells
    for (std::size_t c = 0; c < sheet.columnCount; ++c) {
      if (c > 0) out << ',';
      if (row && next < row->cells.size() && row->cells[next].column == c)
        writeField(row->cells[next++].text, out);
    }
    out << '\n';
  }
}

}  // namespace quorl::sheets
