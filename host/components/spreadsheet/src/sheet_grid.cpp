#include "sheet_grid.h"

#include <stdexcept>
#include <utility>

namespace quorl::sheets {

void SheetGrid::set(std::size_t row, std::size_t column, std::string text, bool countsAsValue) {
  if (countsAsValue) {
    if (row + 1 > rowCount_) rowCount_ = row + 1;
    if (column + 1 > columnCount_) columnCount_ = column + 1;
  } else if (text.empty()) {
    return;
  }
  if (rows_.size() <= row) rows_.resize(row + 1);
  std::vector<std::string>& cells = rows_[row];
  if (cells.size() <= column) cells.resize(column + 1);
  cells[column] = std::move(text);
}

std::vector<std::vector<std::string>> SheetGrid::take() {
  if (columnCount_ != 0 && rowCount_ > kMaxCells / columnCount_) {
    throw std::length_error("the sheet would span " + std::to_string(rowCount_) + " rows x " +
                            std::to_string(columnCount_) + " columns, more than " +
                            std::to_string(kMaxCells) + " cells");
  }
  rows_.resize(rowCount_);
  for (auto& cells : rows_) cells.resize(columnCount_);
  rowCount_ = columnCount_ = 0;
  return std::move(rows_);
}

}  // namespace quorl::sheets
