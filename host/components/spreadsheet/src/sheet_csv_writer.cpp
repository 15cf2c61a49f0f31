#include <ostream>
#include <string>

#include "quorl/spreadsheet_workbook.h"

namespace quorl::sheets {

namespace {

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
  for (const auto& row : sheet.rows) {
    if (row.size() == 1 && row[0].empty()) {
      out << "\"\"\n";
      continue;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out << ',';
      writeField(row[i], out);
    }
    out << '\n';
  }
}

}  // namespace quorl::sheets
