#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quorl/spreadsheet_workbook.h"

namespace quorl::sheets {

// Collects the cells of one sheet by position, in any order, holding only cells with text. A
// cell written again replaces the earlier one. Cells without text extend the sheet's extent only
// when they count as values. Cells that come row by row, each row's left to right (as workbooks
// are usually written), go straight into the sheet's rows; only a sheet whose cells come in
// another order is held as loose cells and sorted, which takes about twice the memory.
class SheetGrid {
 public:
  // row and column are 0-based.
  void set(std::size_t row, std::size_t column, std::string text, bool countsAsValue);
  // The cells as a sparse sheet (rows, extent); the grid is empty afterwards.
  void takeInto(Sheet& sheet);

 private:
  struct Entry {
    std::size_t row;
    std::size_t column;
    std::size_t order;  // of writing, so that the last write of a position wins
    std::string text;
  };
  // The cells so far, loose, once one came out of order.
  void loosen();

  std::vector<SheetRow> rows_;  // while every cell so far came in order
  bool ordered_ = true;
  std::vector<Entry> entries_;
  std::size_t rowCount_ = 0;
  std::size_t columnCount_ = 0;
};

}  // namespace quorl::sheets
