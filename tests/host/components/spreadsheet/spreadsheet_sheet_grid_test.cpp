// The grid a sheet's cells are gathered in: whatever order the cells come in, the sheet holds
// each position's last text, rows ascending and cells left to right, and the extent of the values.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sheet_grid.h"

namespace {

struct Write {
  std::size_t row, column;
  std::string text;
  bool countsAsValue;
};

// The sheet as rows of "column=text" items, then the extent.
std::string describe(const quorl::sheets::Sheet& sheet) {
  std::string out;
  for (const auto& row : sheet.rows) {
    out += std::to_string(row.index) + ":";
    for (const auto& cell : row.cells) out += " " + std::to_string(cell.column) + "=" + cell.text;
    out += "\n";
  }
  return out + std::to_string(sheet.rowCount) + "x" + std::to_string(sheet.columnCount);
}

// What the sheet must be: the last text of each position, and the extent of every value.
std::string expected(const std::vector<Write>& writes) {
  std::map<std::pair<std::size_t, std::size_t>, std::string> cells;
  std::size_t rows = 0, columns = 0;
  for (const Write& w : writes) {
    if (w.text.empty() && !w.countsAsValue) continue;
    if (!w.text.empty()) cells[{w.row, w.column}] = w.text;
    rows = std::max(rows, w.row + 1);
    columns = std::max(columns, w.column + 1);
  }
  quorl::sheets::Sheet sheet;
  for (const auto& [at, text] : cells) {
    if (sheet.rows.empty() || sheet.rows.back().index != at.first) sheet.rows.push_back({at.first, {}});
    sheet.rows.back().cells.push_back({at.second, text});
  }
  sheet.rowCount = rows;
  sheet.columnCount = columns;
  return describe(sheet);
}

TEST(SheetGrid, AnyOrderOfCellsGivesTheSortedSheetWithTheLastWriteOfEachPosition) {
  const std::vector<std::pair<const char*, std::vector<Write>>> cases = {
      {"row by row", {{0, 0, "a", true}, {0, 2, "c", true}, {1, 1, "d", true}, {3, 0, "e", true}}},
      {"a column before the last",
       {{0, 0, "a", true}, {0, 2, "c", true}, {0, 1, "b", true}, {1, 0, "d", true}}},
      {"a row before the last", {{2, 0, "a", true}, {0, 1, "b", true}, {2, 1, "c", true}, {1, 5, "d", true}}},
      {"a position written twice",
       {{0, 0, "a", true}, {0, 1, "b", true}, {0, 1, "B", true}, {1, 0, "c", true}}},
      {"written again much later", {{0, 0, "a", true}, {5, 5, "x", true}, {0, 0, "A", true}}},
      {"empty cells extend only as values", {{0, 0, "a", true}, {4, 0, "", false}, {2, 6, "", true}}},
      {"nothing but empty values", {{3, 3, "", true}}},
      {"nothing at all", {}},
  };
  for (const auto& [name, writes] : cases) {
    SCOPED_TRACE(name);
    quorl::sheets::SheetGrid grid;
    for (const Write& w : writes) grid.set(w.row, w.column, w.text, w.countsAsValue);
    quorl::sheets::Sheet sheet;
    grid.takeInto(sheet);
    EXPECT_EQ(describe(sheet), expected(writes));
    // The grid starts over empty for the next sheet.
    grid.set(1, 1, "z", true);
    quorl::sheets::Sheet next;
    grid.takeInto(next);
    EXPECT_EQ(describe(next), "1: 1=z\n2x2");
  }
}

}  // namespace
