/*
 * Gathers cell texts into a sparse sheet and converts sheets to and from dense grids. Cells arrive
 * through set, which appends to the row list while positions ascend and switches to a list of
 * loose entries at the first that does not. takeInto then hands over the rows directly or rebuilds
 * them by sorting, and resets the grid for reuse. The extent is tracked apart from the cells, so
 * it can reach beyond the last text.
 */
#include "sheet_grid.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorl::sheets {

void SheetGrid::set(std::size_t row, std::size_t column, std::string text, bool countsAsValue) {
  if (text.empty()) {
    if (!countsAsValue) return;
  } else {
    if (ordered_) {
      // Strictly after the last cell: a later row, or a later column of the same row. Rewriting
      // the last cell also fails this test and loosens the grid. Reading cells.back() is valid
      // because a row is only added together with its first cell.
      const bool after = rows_.empty() || row > rows_.back().index ||
                         (row == rows_.back().index && column > rows_.back().cells.back().column);
      if (after) {
        if (rows_.empty() || rows_.back().index != row) rows_.push_back(SheetRow{row, {}});
        rows_.back().cells.push_back(SheetCell{column, std::move(text)});
      } else {
        loosen();
      }
    }
    // A position written again may have held text: the entry keeps the last write.
    if (!ordered_) entries_.push_back(Entry{row, column, entries_.size(), std::move(text)});
  }
  // Positions are 0-based and extents are counts, so a cell at row 4 makes at least 5 rows.
  if (row + 1 > rowCount_) rowCount_ = row + 1;
  if (column + 1 > columnCount_) columnCount_ = column + 1;
}

// Moves the cells over in row order, numbering them as it goes, so that the write that caused the
// switch gets a higher order and wins over an equal position.
void SheetGrid::loosen() {
  ordered_ = false;
  std::size_t count = 0;
  for (const SheetRow& r : rows_) count += r.cells.size();
  entries_.reserve(count + 1);
  for (SheetRow& r : rows_)
    for (SheetCell& cell : r.cells)
      entries_.push_back(Entry{r.index, cell.column, entries_.size(), std::move(cell.text)});
  rows_.clear();
  rows_.shrink_to_fit();
}

void SheetGrid::takeInto(Sheet& sheet) {
  if (ordered_) {
    sheet.rows = std::move(rows_);
    rows_.clear();
    sheet.rowCount = rowCount_;
    sheet.columnCount = columnCount_;
    rowCount_ = columnCount_ = 0;
    return;
  }
  ordered_ = true;
  // Write order breaks ties, which puts the entries of one position side by side with the latest
  // last.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.row != b.row) return a.row < b.row;
    if (a.column != b.column) return a.column < b.column;
    return a.order < b.order;
  });
  sheet.rows.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    // Only the last of a run of equal positions gets past this check.
    if (i + 1 < entries_.size() && entries_[i + 1].row == entry.row && entries_[i + 1].column == entry.column)
      continue;  // written again later
    if (sheet.rows.empty() || sheet.rows.back().index != entry.row)
      sheet.rows.push_back(SheetRow{entry.row, {}});
    sheet.rows.back().cells.push_back(SheetCell{entry.column, std::move(entry.text)});
  }
  sheet.rowCount = rowCount_;
  sheet.columnCount = columnCount_;
  entries_.clear();
  entries_.shrink_to_fit();
  rowCount_ = columnCount_ = 0;
}

std::vector<std::vector<std::string>> Sheet::grid(std::size_t maxCells) const {
  // Dividing avoids an overflow of rows times columns. With maxCells 10 and 3 columns the quotient
  // is 3, so 3 rows pass and 4 throw.
  if (columnCount != 0 && rowCount > maxCells / columnCount) {
    throw std::length_error("the sheet spans " + std::to_string(rowCount) + " rows x " +
                            std::to_string(columnCount) + " columns, more than " + std::to_string(maxCells) +
                            " cells");
  }
  std::vector<std::vector<std::string>> out(rowCount, std::vector<std::string>(columnCount));
  for (const SheetRow& row : rows)
    for (const SheetCell& cell : row.cells) out[row.index][cell.column] = cell.text;
  return out;
}

// Rows may differ in length, and the widest sets the column count. Empty strings are not stored,
// and a row of nothing else is left out, yet both still count towards the extent.
Sheet Sheet::fromGrid(std::string name, const std::vector<std::vector<std::string>>& grid) {
  Sheet sheet;
  sheet.name = std::move(name);
  sheet.rowCount = grid.size();
  for (std::size_t r = 0; r < grid.size(); ++r) {
    sheet.columnCount = std::max(sheet.columnCount, grid[r].size());
    SheetRow row{r, {}};
    for (std::size_t c = 0; c < grid[r].size(); ++c)
      if (!grid[r][c].empty()) row.cells.push_back(SheetCell{c, grid[r][c]});
    if (!row.cells.empty()) sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

}  // namespace quorl::sheets
