#pragma once
// CapturedRecords: records bound for a compact cache, taken apart on the thread that owns them so
// that their bytes can be written on another. capture() does what needs the record or the cache's
// name table (the names' numbers, and every value but a property's single text encoded as
// writeRecord encodes it) and keeps the texts' units; encode() then writes the bytes writeRecord
// would have written, record after record, touching nothing but this object. Texts are most of a
// record's bytes, and their encoding most of the work.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quorl/cache.h"

namespace quorl::coding {

class CapturedRecords {
 public:
  /// Takes the record apart as writeRecord would write it into cache, a compact cache: the
  /// names it needs are interned into cache's name table here. Throws what writeRecord throws for
  /// it, keeping nothing of the record then.
  void capture(vcCache& cache, iDataRecord* record);
  /// The records captured since the last clear.
  std::size_t size() const noexcept { return recordEnds_.size(); }
  /// The units of text and the other bytes held, a measure of the bytes encode writes.
  std::size_t heldBytes() const noexcept { return 2 * unitCount_ + raw_.size(); }
  void clear() noexcept;
  /// Replaces bytes by the records' encoding and ends by each record's end within it. May run on
  /// any thread while this object is not changed.
  void encode(std::vector<unsigned char>& bytes, std::vector<std::uint64_t>& ends) const;

 private:
  // A record is a run of pieces, each a length with kText set for a property holding one text
  // (its units in units_; the piece writes the value count, type and text) or clear for bytes
  // of raw_; pieces take their bytes and units one after the other.
  static constexpr std::uint32_t kText = 0x80000000u;
  static constexpr std::uint32_t kMostLength = 0x7FFFFFFFu;
  void addRaw(std::size_t from);
  void rollBack(std::size_t raw, std::size_t units, std::size_t pieces) noexcept;
  // Room for n more units at the end of units_, which the caller then writes.
  wchar* appendUnits(std::size_t n) {
    if (unitRoom_ - unitCount_ < n) growUnits(n);
    wchar* at = units_.get() + unitCount_;
    unitCount_ += n;
    return at;
  }
  void growUnits(std::size_t n);

  std::vector<unsigned char> raw_;
  // The texts' units, unitCount_ of them: kept apart from a vector's size, so that appending
  // one is a copy of its units and nothing more.
  std::unique_ptr<wchar[]> units_;
  std::size_t unitCount_ = 0;
  std::size_t unitRoom_ = 0;
  std::vector<std::uint32_t> pieces_;
  std::vector<std::size_t> recordEnds_;  // per record, the end of its pieces
  // The class text whose number was looked up last, with the number.
  const char* lastClass_ = nullptr;
  std::uint32_t lastClassNumber_ = 0;
  const vcCache* lastCache_ = nullptr;
};

}  // namespace quorl::coding
