#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorl::sheets {

// Collects cells of one sheet by position and cuts the grid at the last row and column that hold
// a value. Cells that do not count as values (empty text in .xlsx) never extend the grid.
class SheetGrid {
 public:
  // row and column are 0-based.
  void set(std::size_t row, std::size_t column, std::string text, bool countsAsValue);
  // The rectangular grid from A1; shorter rows padded with empty fields. Throws
  // std::length_error when it would exceed kMaxCells (a stray far-away cell in a damaged file).
  std::vector<std::vector<std::string>> take();

  static constexpr std::size_t kMaxCells = std::size_t{1} << 25;

 private:
  std::vector<std::vector<std::string>> rows_;
  std::size_t rowCount_ = 0;
  std::size_t columnCount_ = 0;
};

}  // namespace quorl::sheets
