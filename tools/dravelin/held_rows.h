#pragma once
// Rows held for the column forms (RowSpill): the column names in the order first seen, and each
// row as (column, text) pairs, spread over all columns when read back.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorl/data_record.h"
#include "record_columns.h"
#include "row_spill.h"

namespace dravelin {

class HeldRows {
 public:
  /// Rows whose columns start with `first` (which then come first, in that order).
  explicit HeldRows(const std::vector<std::string>& first = {});
  void add(quorl::iDataRecord& record);
  std::size_t size() const noexcept { return rows_; }
  const std::vector<std::string>& columns() const { return columns_; }
  /// Each column's width in characters of its name and its texts as the table shows them.
  const std::vector<std::size_t>& widths() const { return widths_; }
  /// Calls each with every held row spread over all columns (absent ones empty); once.
  template <class F>
  void replay(F&& each) {
    std::vector<std::string> full;
    spill_.replay([&](SpilledRow& row) {
      full.assign(columns_.size(), std::string());
      for (auto& [column, text] : row) full[column] = std::move(text);
      each(full);
    });
  }

  // The table form shows a line break or tab as a blank.
  static std::string shown(const std::string& s);
  // Characters, not bytes, for aligning columns of UTF-8 text.
  static std::size_t units(const std::string& s);

 private:
  std::size_t column(const std::string& name);

  std::vector<NamedCell> cells_;
  SpilledRow row_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::string> columns_;
  std::vector<std::size_t> widths_;
  RowSpill spill_;
  std::size_t rows_ = 0;
};

}  // namespace dravelin
