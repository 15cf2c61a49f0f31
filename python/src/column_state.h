#pragma once
// One column of a DataFrame as its cells come in. Integers, doubles, booleans and date-times go
// straight into typed arrays; texts that read as numbers or booleans do too (with inference on),
// keeping the text of any cell whose value does not print back to it, so that a column that
// turns out mixed falls back to its original texts. Anything else makes it a column of objects.
//
// It needs neither Python nor the library: a worker thread may feed it while the caller's thread
// reads on. The objects it holds (the name, copied properties, data objects) are made and released
// on the caller's thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "column_buffer.h"
#include "quorl/base_string.h"
#include "quorl/data_record.h"
#include "raw_chunk.h"
#include "text_cells.h"

namespace dravelin::py {

enum class Kind : std::uint8_t { kEmpty, kInt, kDouble, kBool, kTime, kText, kObject };

/// UTF-16 text held with the standard allocator, so that any thread may make and free it.
using Units = std::basic_string<quorl::wchar, quorl::WcharTraits>;

/// A cell of an object column: the record's own property (copied on the caller's thread), or a
/// single value (kind kEmpty without a property: missing).
struct ObjectCell {
  quorl::Ptr<quorl::iProperty> property;
  Kind kind = Kind::kEmpty;
  long long i = 0;
  double d = 0;
  bool b = false;
  Units text;
};

/// What a text reads as, when inference is on.
struct Reading {
  Kind kind = Kind::kText;
  long long i = 0;
  double d = 0;
  bool b = false;
  bool canonical = true;  // the value prints back to the text exactly
  // An integer beyond int64 (kind kInt, i unset, d its nearest double): the text is the value.
  bool big = false;
};

/// Fills r (fresh, a text) with what the text reads as: an integer (beyond int64 as big), a
/// double, a boolean, or an ISO date or date-time ("1985-02-25", "1985-02-25 00:00:00",
/// "1985-02-25T10:30:00.5", no zone) as seconds since 1970, never canonical.
void readText(const quorl::wchar* s, std::size_t n, Reading& r);

struct ColumnState {
  quorl::WString name;
  std::string utf8;
  Kind kind = Kind::kEmpty;
  bool allText = true;  // every value so far was a text
  bool isNode = false;
  bool infer = true;         // this column's texts may read as numbers, booleans and dates
  bool emptyMissing = true;  // an empty text is a missing cell
  std::size_t rows = 0;
  ColumnBuffer<std::uint8_t> mask;  // 1 where the cell is missing
  bool anyMissing = false;
  ColumnBuffer<long long> ints;
  ColumnBuffer<double> doubles;  // doubles, or seconds since 1970 for date-times
  ColumnBuffer<std::uint8_t> bools;
  // Texts of typed cells that came from texts their value does not print back to; in row order.
  std::vector<std::pair<std::size_t, Units>> originals;
  // Rows of an integer column whose integers lie beyond int64 (their texts are in originals).
  std::vector<std::size_t> bigRows;
  std::vector<std::pair<std::size_t, Units>> missingTexts;
  // Text columns: every cell's text (missing ones empty).
  TextCells texts;
  // Object columns: one cell per row; node columns: the data objects (null where missing).
  std::vector<ObjectCell> cells;
  std::vector<quorl::Ptr<quorl::iNode>> nodes;

  /// rows missing cells before the column's first one.
  void startMissing(std::size_t rows);
  /// Appends a chunk's cells of this column (its objects are moved out).
  void take(RawColumn& raw);
  void pushMissing();

 private:
  struct Cell {
    CellTag tag;
    long long i;
    double d;
    const quorl::wchar* text;
    std::size_t n;
    quorl::Ptr<quorl::iProperty>* object;
  };
  void add(const Cell& cell);
  void becomeTyped(Kind k);
  void pushText(const quorl::wchar* s, std::size_t n);
  bool cellObject(std::size_t r, std::size_t& orig, ObjectCell& out) const;
  void toText();
  void toObject();
  void pushObject(const Cell& cell);
  void pushTyped(Kind k, const Reading& v, bool fromText, const Cell& cell);
};

}  // namespace dravelin::py
