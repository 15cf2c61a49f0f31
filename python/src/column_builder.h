#pragma once
// Gathers records column by column for a DataFrame. Integers, doubles, booleans and date-times go
// straight into typed arrays; texts that read as numbers or booleans do too (with inference on),
// keeping the text of any cell whose value does not print back to it, so that a column that
// turns out mixed falls back to its original texts. Everything else is kept as values and turned
// into Python objects at the end.

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorl/data_record.h"

namespace dravelin::py {

class ColumnBuilder {
 public:
  /// keepText names columns whose texts stay texts even with inference on.
  explicit ColumnBuilder(bool infer, std::vector<std::string> keepText = {});
  ~ColumnBuilder();
  ColumnBuilder(const ColumnBuilder&) = delete;
  ColumnBuilder& operator=(const ColumnBuilder&) = delete;

  /// Adds one record as the next row. Needs no Python (called with the GIL released), but the
  /// library lock, as it reads the record.
  void add(quorl::iDataRecord& record);
  std::size_t rows() const noexcept { return rows_; }

  /// (rows, [(name, kind, data, mask)], {column: {row: missing text}}) for dravelin._frame; kind
  /// is a dtype name ("int64", "Int64", "float64", "bool", "boolean", "datetime64[ns]") or
  /// "object"; mask marks missing cells of the nullable kinds. Empties the builder. Needs the GIL
  /// and the library lock (it releases the values it kept).
  pybind11::tuple finish();

  struct Column;

 private:
  Column& columnFor(const quorl::iProperty& p, std::size_t position);
  Column& nodeColumn();

  bool infer_;
  std::vector<std::string> keepText_;
  std::size_t rows_ = 0;
  std::vector<std::unique_ptr<Column>> columns_;
  std::unordered_map<std::string, std::size_t> byName_;
  std::vector<std::size_t> lastOrder_;  // column of each property position in the last record
  std::size_t nodeColumn_ = static_cast<std::size_t>(-1);
};

}  // namespace dravelin::py
