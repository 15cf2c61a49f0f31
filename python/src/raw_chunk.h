#pragma once
// The cells of a run of records as the reader gave them, column by column: what the caller's
// thread copies out of each record before the reader refills it. Turning them into typed columns
// (reading texts as numbers, interning texts) is left to whichever thread takes the chunk, so the
// caller's thread does no more per cell than a copy.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "column_buffer.h"
#include "quorl/base_string.h"
#include "quorl/data_record.h"
#include "quorl/ptr.h"

namespace dravelin::py {

enum class CellTag : std::uint8_t {
  kText,         // n units in the column's units
  kInt,          // i
  kDouble,       // d
  kBool,         // i (0 or 1)
  kTime,         // d: seconds since 1970
  kMissing,      // missing, null, or absent from the record
  kMissingText,  // missing with a text of its own ("A" of ".A"): n units in the column's units
  kObject,       // anything else: the property's copy, next in the column's objects
};

struct RawCell {
  CellTag tag;
  union {
    long long i;
    double d;
    std::size_t n;
  };
};

/// One column's cells of a chunk, in row order.
struct RawColumn {
  ColumnBuffer<RawCell> cells;
  ColumnBuffer<quorl::wchar> units;
  std::vector<quorl::Ptr<quorl::iProperty>> objects;

  void clear() {
    cells.clear();
    units.clear();
    objects.clear();
  }
  void push(CellTag tag) {
    RawCell c;
    c.tag = tag;
    c.i = 0;
    cells.push_back(c);
  }
  void pushInt(CellTag tag, long long i) {
    RawCell c;
    c.tag = tag;
    c.i = i;
    cells.push_back(c);
  }
  void pushDouble(CellTag tag, double d) {
    RawCell c;
    c.tag = tag;
    c.d = d;
    cells.push_back(c);
  }
  void pushUnits(CellTag tag, const quorl::wchar* s, std::size_t n) {
    RawCell c;
    c.tag = tag;
    c.n = n;
    cells.push_back(c);
    units.insert(units.end(), s, s + n);
  }
};

/// Consecutive rows: one RawColumn per column known when the chunk was filled, by column number.
struct RawChunk {
  std::vector<RawColumn> columns;
  std::size_t rows = 0;
  std::size_t cells = 0;
  std::size_t pending = 0;  // columns still to take it (while handed over)

  void reset(std::size_t columnCount) {
    for (auto& c : columns) c.clear();
    columns.resize(columnCount);
    rows = cells = pending = 0;
  }
};

}  // namespace dravelin::py
