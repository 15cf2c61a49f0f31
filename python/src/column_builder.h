#pragma once
// Gathers records column by column for a DataFrame. The caller's thread only copies each
// record's cells into chunks; worker threads turn the chunks into typed columns (ColumnState),
// each column taking its chunks in order, so the frame is the same with any number of threads.

#include <pybind11/pybind11.h>

#include <cstdint>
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

  /// Data objects become columns named as the runner's column forms name them ("address/city",
  /// "_child1/x"), rather than one "_node" column of them. Set before the first add.
  void flattenNodes(bool on) noexcept { flatten_ = on; }
  /// Only these columns, in this order, are built; one no record has stays all missing. Set before
  /// the first add, after flattenNodes.
  void onlyColumns(const std::vector<std::string>& names);
  /// Columns the source declares (a header line, a member's variables): those not yet seen are
  /// added (all missing), so that a source without records still gives its columns.
  void declare(const std::vector<std::string>& names);

  /// Adds one record as the next row. Needs no Python (called with the GIL released), but the
  /// library lock, as it reads the record.
  void add(quorl::iDataRecord& record);
  std::size_t rows() const noexcept { return rows_; }
  /// Waits until the workers have turned every record added into columns (rethrowing a failure of
  /// theirs). Needs no Python: call it with the GIL released, before finish.
  void drain();

  /// (rows, [(name, kind, data, mask)], {column: {row: missing text}}, [absent names]) for
  /// dravelin._frame; kind is a dtype name ("int64", "Int64", "uint64", "UInt64", "float64",
  /// "bool", "boolean", "datetime64[ns]") or "object"; mask marks missing cells of the nullable
  /// kinds; absent names the columns of onlyColumns no record (nor the declaration) held. Empties the
  /// builder. Needs the GIL and the library lock (it releases the values it kept).
  pybind11::tuple finish();

 private:
  static constexpr std::size_t kSkip = static_cast<std::size_t>(-1);
  std::size_t columnFor(const quorl::iProperty& p, std::size_t position);
  /// The slot of a name, made on first sight (with its column, unless projection leaves it out).
  std::size_t slotFor(const quorl::WString& name, std::string utf8);
  void addNodeCells(quorl::iNode& node, quorl::iPropertyCollection& props, std::size_t row,
                    std::size_t& filled);
  ColumnState& nodeColumn();
  ColumnState& addColumn(const quorl::WString& name, std::string utf8, bool isNode);

  bool infer_;
  std::vector<std::string> keepText_;
  std::size_t rows_ = 0;
  // The columns' states, which the pipeline's workers feed, and their names for the caller's
  // thread (kept apart: the states' cache lines are the workers').
  std::vector<std::unique_ptr<ColumnState>> columns_;
  // Every name seen (a slot each), with its column or kSkip where projection leaves it out.
  std::vector<ColumnName> names_;
  std::vector<std::size_t> slotColumn_;
  std::vector<std::uint8_t> seen_;     // 1 where a record or the declaration held the name
  std::vector<std::size_t> declared_;  // slots of the declared columns, in the source's order
  std::unordered_map<std::string, std::size_t> byName_;  // slot of each name
  std::vector<std::size_t> lastOrder_;                   // slot of each property position in the last record
  bool flatten_ = false;
  bool projected_ = false;
  bool wantsNode_ = false;  // projected, "_node" is among the columns (flatten off)
  std::size_t nodeColumn_ = static_cast<std::size_t>(-1);
  std::unique_ptr<ChunkPipeline> pipeline_;  // after columns_: stopped before they go
};

}  // namespace dravelin::py
