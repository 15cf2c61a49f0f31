#pragma once
// The texts of a text column, one per row. While a column has few distinct texts (codes, names,
// categories) each row holds only the number of its text in a table of distinct ones, so that
// the column costs four bytes a row and its finished array needs one str per distinct text; a
// column that turns out to have many distinct texts goes over to keeping every cell's units one
// after the other, and then costs no hashing at all.

#include <cstdint>
#include <cstring>
#include <vector>

#include "column_buffer.h"
#include "quorl/base_string.h"
#include "quorl/text_hash.h"

namespace dravelin::py {

/// A run of UTF-16 units inside a TextCells.
struct TextView {
  const quorl::wchar* data;
  std::size_t size;
};

class TextCells {
 public:
  /// Past this many distinct texts a column keeps its cells' units instead. Interning runs on a
  /// worker thread, while making a str runs on the caller's with the GIL held, so a table this
  /// large still pays: codes of a few thousand values cost one str each rather than one a row.
  static constexpr std::size_t kMaxDistinct = std::size_t{1} << 16;
  static constexpr std::size_t kMaxPoolUnits = std::size_t{1} << 30;

  std::size_t size() const noexcept { return interned_ ? ids_.size() : ends_.size(); }
  bool interned() const noexcept { return interned_; }

  void push(const quorl::wchar* s, std::size_t n) {
    if (interned_ && n > kMaxPoolUnits) goPlain();
    if (interned_) {
      const std::uint32_t id = intern(s, n);
      ids_.push_back(id);
      ++counts_[id];
      // Slots keep 32-bit offsets: a pool of very long texts goes plain as well.
      if (distinct() > kMaxDistinct || pool_.size() > kMaxPoolUnits) goPlain();
      return;
    }
    units_.insert(units_.end(), s, s + n);
    ends_.push_back(units_.size());
  }
  /// n empty cells (rows before a column became a text column, or missing ones).
  void assignEmpty(std::size_t n) {
    clear();
    for (std::size_t r = 0; r < n; ++r) push(nullptr, 0);
  }
  void clear() { *this = TextCells(); }

  /// Cell r's text.
  TextView at(std::size_t r) const noexcept {
    if (interned_) return distinctText(ids_[r]);
    std::size_t b = r ? ends_[r - 1] : 0;
    return {units_.data() + b, ends_[r] - b};
  }

  // Interned columns: the distinct texts and each row's number among them.
  std::size_t distinct() const noexcept { return poolEnds_.size(); }
  TextView distinctText(std::uint32_t id) const noexcept {
    std::size_t b = id ? poolEnds_[id - 1] : 0;
    return {pool_.data() + b, poolEnds_[id] - b};
  }
  std::uint32_t id(std::size_t r) const noexcept { return ids_[r]; }
  const std::uint32_t* ids() const noexcept { return ids_.data(); }
  /// The cells holding distinct text id.
  std::size_t count(std::uint32_t id) const noexcept { return counts_[id]; }

 private:
  // A slot holds what a probe needs without another look-up: the high half of the text's hash,
  // its id + 1 (0: a free slot), and where its units are in the pool.
  struct Slot {
    std::uint32_t hashHigh = 0, idPlusOne = 0;
    std::uint32_t offset = 0, size = 0;
  };

  std::uint32_t intern(const quorl::wchar* s, std::size_t n) {
    if (slots_.empty()) slots_.resize(1024);
    const std::uint64_t h = quorl::hashUnits(s, n);
    const auto high = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.idPlusOne == 0) break;
      if (slot.hashHigh != high || slot.size != n) continue;
      const quorl::wchar* t = pool_.data() + slot.offset;
      std::size_t k = 0;
      while (k < n && t[k] == s[k]) ++k;
      if (k == n) return slot.idPlusOne - 1;
    }
    const auto id = static_cast<std::uint32_t>(distinct());
    pool_.insert(pool_.end(), s, s + n);
    poolEnds_.push_back(pool_.size());
    counts_.push_back(0);
    hashes_.push_back(h);
    // Filled up to three quarters: a table of a few thousand codes then still fits a core's
    // second-level cache, where probing a sparser one missed it on most look-ups.
    if (4 * distinct() > 3 * slots_.size()) {
      rehash(slots_.size() * 2);
    } else {
      place(id);
    }
    return id;
  }
  void place(std::uint32_t id) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hashes_[id] & mask;
    while (slots_[i].idPlusOne) i = (i + 1) & mask;
    const std::size_t begin = id ? poolEnds_[id - 1] : 0;
    slots_[i] = Slot{static_cast<std::uint32_t>(hashes_[id] >> 32), id + 1, static_cast<std::uint32_t>(begin),
                     static_cast<std::uint32_t>(poolEnds_[id] - begin)};
  }
  void rehash(std::size_t size) {
    slots_.assign(size, Slot{});
    for (std::uint32_t id = 0; id < distinct(); ++id) place(id);
  }
  void goPlain() {
    ColumnBuffer<quorl::wchar> units;
    ColumnBuffer<std::size_t> ends;
    ends.reserve(ids_.size());
    for (std::size_t r = 0; r < ids_.size(); ++r) {
      TextView t = distinctText(ids_[r]);
      units.insert(units.end(), t.data, t.data + t.size);
      ends.push_back(units.size());
    }
    *this = TextCells();
    interned_ = false;
    units_ = std::move(units);
    ends_ = std::move(ends);
  }

  bool interned_ = true;
  ColumnBuffer<std::uint32_t> ids_;
  ColumnBuffer<quorl::wchar> pool_;
  ColumnBuffer<std::size_t> poolEnds_;
  ColumnBuffer<std::size_t> counts_;  // cells per distinct text
  std::vector<std::uint64_t> hashes_;
  std::vector<Slot> slots_;
  ColumnBuffer<quorl::wchar> units_;
  ColumnBuffer<std::size_t> ends_;
};

}  // namespace dravelin::py
