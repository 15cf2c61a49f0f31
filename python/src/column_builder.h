#pragma once
// Gathers records column by column for a DataFrame. The caller's thread only copies each
// record's cells into chunks; worker threads turn the chunks into typed columns (ColumnState),
// each column taking its chunks in order, so the frame is the same with any number of threads.

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "column_name.h"
#include "quorl/data_record.h"

namespace dravelin::py {

struct ColumnState;
class ChunkPipeline;

class ColumnBuilder {
 public:
  /// keepText names columns whose texts stay texts even with inference on; threads is the host's
  /// grant (0: the processors this process may run on, 1: none beside the caller's).
  explicit ColumnBuilder(bool infer, std::vector<std::string> keepText = {}, unsigned threads = 1);
  ~ColumnBuilder();
  ColumnBuilder(const ColumnBuilder&) = delete;
  ColumnBuilder& operator=(const ColumnBuilder&) = delete;

  /// Adds one record as the next row. Needs no Python (called with the GIL released), but the
  /// library lock, as it reads the record.
  void add(quorl::iDataRecord& record);
  std::size_t rows() const noexcept { return rows_; }
  /// Waits until the workers have turned every record added into columns (rethrowing a failure of
  /// theirs). Needs no Python: call it with the GIL released, before finish.
  void drain();

  /// (rows, [(name, kind, data, mask)], {column: {row: missing text}}) for dravelin._frame; kind
  /// is a dtype name ("int64", "Int64", "float64", "bool", "boolean", "datetime64[ns]") or
  /// "object"; mask marks missing cells of the nullable kinds. Empties the builder. Needs the GIL
  /// and the library lock (it releases the values it kept).
  pybind11::tuple finish();

 private:
  std::size_t columnFor(const quorl::iProperty& p, std::size_t position);
  ColumnState& nodeColumn();
  ColumnState& addColumn(const quorl::WString& name, std::string utf8, bool isNode);

  bool infer_;
  std::vector<std::string> keepText_;
  std::size_t rows_ = 0;
  // The columns' states, which the pipeline's workers feed, and their names for the caller's
  // thread (kept apart: the states' cache lines are the workers').
  std::vector<std::unique_ptr<ColumnState>> columns_;
  std::vector<ColumnName> names_;
  std::unordered_map<std::string, std::size_t> byName_;
  std::vector<std::size_t> lastOrder_;  // column of each property position in the last record
  std::size_t nodeColumn_ = static_cast<std::size_t>(-1);
  std::unique_ptr<ChunkPipeline> pipeline_;  // after columns_: stopped before they go
};

}  // namespace dravelin::py
