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
  kText,         // a length, and that many units in the column's units
  kInt,          // a value, i
  kDouble,       // a value, d
  kBool,         // a value, i (0 or 1)
  kTime,         // a value, d: seconds since 1970
  kMissing,      // missing, null, or absent from the record
  kMissingText,  // missing with a text of its own ("A" of ".A"): as kText
  kObject,       // anything else: the property's copy, next in the column's objects
};

/// A number cell's value.
union RawValue {
  long long i;
  double d;
};

/// One column's cells of a chunk, in row order, as three streams: a tag per cell, the length of
/// each text (and missing text) cell, the value of each number cell. A text cell then costs five
/// bytes beside its units, which is most of what the caller's thread writes per cell.
struct RawColumn {
  /// A length of this or more is kept in values instead.
  static constexpr std::uint32_t kLongText = 0xFFFFFFFFu;

  ColumnBuffer<CellTag> tags;
  ColumnBuffer<std::uint32_t> lengths;
  ColumnBuffer<RawValue> values;
  ColumnBuffer<quorl::wchar> units;
  std::vector<quorl::Ptr<quorl::iProperty>> objects;

  std::size_t size() const noexcept { return tags.size(); }
  void clear() {
    tags.clear();
    lengths.clear();
    values.clear();
    units.clear();
    objects.clear();
  }
  /// Appends from's cells: its streams copied (past the caches), its objects moved.
  void appendFrom(RawColumn& from) {
    tags.appendStreamed(from.tags.data(), from.tags.size());
    lengths.appendStreamed(from.lengths.data(), from.lengths.size());
    values.appendStreamed(from.values.data(), from.values.size());
    units.appendStreamed(from.units.data(), from.units.size());
    for (auto& o : from.objects) objects.push_back(std::move(o));
  }
  /// A cell without a value of its own (kMissing, kObject).
  void push(CellTag tag) { tags.push_back(tag); }
  [[gnu::always_inline]] void pushInt(CellTag tag, long long i) {
    tags.push_back(tag);
    RawValue v;
    v.i = i;
    values.push_back(v);
  }
  [[gnu::always_inline]] void pushDouble(CellTag tag, double d) {
    tags.push_back(tag);
    RawValue v;
    v.d = d;
    values.push_back(v);
  }
  [[gnu::always_inline]] void pushUnits(CellTag tag, const quorl::wchar* s, std::size_t n) {
    tags.push_back(tag);
    if (n < kLongText) [[likely]] {
      lengths.push_back(static_cast<std::uint32_t>(n));
    } else {
      lengths.push_back(kLongText);
      RawValue v;
      v.i = static_cast<long long>(n);
      values.push_back(v);
    }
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
