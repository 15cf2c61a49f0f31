#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace quorl::sheets {

struct SheetCell {
  std::size_t column = 0;  // 0-based
  std::string text;        // UTF-8, never empty
};

struct SheetRow {
  std::size_t index = 0;         // 0-based
  std::vector<SheetCell> cells;  // ascending columns
};

// One worksheet, held sparsely: only the cells with text, so a far-away cell costs no more than
// a near one. The extent runs from A1 to the last row and column holding a value (a cell without
// text, such as an error, counts when it was written).
struct Sheet {
  std::string name;            // exact sheet name, UTF-8
  std::vector<SheetRow> rows;  // the rows holding cells, ascending index
  std::size_t rowCount = 0;
  std::size_t columnCount = 0;
  std::string error;  // not empty: the sheet could not be read, and this says why (file named)

  // The extent as a rectangular grid, empty fields for cells without text; throws
  // std::length_error when it would exceed maxCells.
  std::vector<std::vector<std::string>> grid(std::size_t maxCells = std::size_t{1} << 25) const;
  // The sheet of a rectangular grid's texts, its extent the grid's rows and widest row.
  static Sheet fromGrid(std::string name, const std::vector<std::vector<std::string>>& grid);
};

struct Workbook {
  std::vector<Sheet> sheets;  // worksheets in workbook order (no chartsheets)
};

// Detects the format by content (zip => .xlsx, OLE2 compound file => legacy .xls), never by name.
// Throws std::runtime_error whose message names the file and what is wrong when the file is not
// a whole workbook (not a package or compound file, parts or streams missing, damaged or cut
// short) or when no sheet of it can be read. A sheet that cannot be read while others can is
// answered with its error set.
Workbook readWorkbook(const std::string& path);

// One sheet as CSV of its whole extent: UTF-8, "\n" line ends, comma separator, a field quoted
// only when it holds a comma, quote, CR or LF (quotes doubled). A one-column row whose only field
// is empty is written as "" so it differs from an empty line; a sheet with no values gives an
// empty output.
void writeSheetCsv(const Sheet& sheet, std::ostream& out);

}  // namespace quorl::sheets
