#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorl::sheets {

struct Sheet {
  std::string name;                            // exact sheet name, UTF-8
  std::vector<std::vector<std::string>> rows;  // grid from A1, UTF-8 cell texts
};

struct Workbook {
  std::vector<Sheet> sheets;  // worksheets in workbook order (no chartsheets)
};

// Detects the format by content (zip => .xlsx, OLE2 compound file => legacy .xls), never by name.
// Throws std::runtime_error whose message names the file and what is wrong.
Workbook readWorkbook(const std::string& path);

// One sheet as CSV: UTF-8, "\n" line ends, comma separator, a field quoted only when it holds a
// comma, quote, CR or LF (quotes doubled). A one-column row whose only field is empty is written
// as "" so it differs from an empty line; a sheet with no values gives an empty output.
void writeSheetCsv(const Sheet& sheet, std::ostream& out);

}  // namespace quorl::sheets
