#pragma once
// The hash of an index: key texts kept in one arena, open addressing over entries, and per key a
// chain of positions in the order added. Its arrays are what the index file stores.

#include <cstdint>
#include <vector>

#include "huge_pages.h"
#include "quorl/base_string.h"
#include "quorl/text_hash.h"

namespace quorl::caches {

struct IndexHash {
  struct Entry {
    std::uint64_t hash;
    std::uint32_t keyOffset;
    std::uint32_t keyLength;
    std::uint32_t head;  // first position of the chain
    std::uint32_t tail;  // last position, where the next one is linked
    std::uint32_t count;
    std::uint32_t reserved;
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::vector<Entry> entries;
  std::vector<wchar> arena;
  std::vector<long long> positions;
  std::vector<std::uint32_t> next;  // next position of the same key, kNone at the end
  // Entry index + 1 per slot, 0 when free; size a power of two. The stored form of the table: a
  // hash being filled keeps probe instead and leaves this empty.
  std::vector<std::uint32_t> slots;
  // While the hash is filled in memory: per slot the high half of the key's hash above the entry
  // index + 1 (0 when free), so that one load tells whether a slot can hold the key and which
  // entry it is; probes pass other keys without reading their entries. Beside it the key's first
  // position, known before the entry is read. A hash loaded from a file has slots instead, until
  // it next grows.
  struct ProbeSlot {
    std::uint64_t word;
    long long first;
  };
  std::vector<ProbeSlot> probe;
  /// Called with the first position of a key a probe is about to confirm (see find).
  using PositionHint = void (*)(const void* context, long long position);

  static std::uint64_t hashOf(const wchar* text, std::size_t length) noexcept {
    return hashUnits(text, length);
  }

  void clear() {
    entries.clear();
    arena.clear();
    positions.clear();
    next.clear();
    slots.clear();
    probe.clear();
  }
  /// Number of slots of the table in use.
  std::size_t slotCount() const noexcept { return probe.empty() ? slots.size() : probe.size(); }
  /// The entry index + 1 of a slot (0 when free), whichever form the table has.
  std::uint32_t slotAt(std::size_t s) const noexcept {
    return probe.empty() ? slots[s] : static_cast<std::uint32_t>(probe[s].word);
  }
  /// The entry of a key text, or kNone.
  std::uint32_t find(const wchar* text, std::size_t length) const noexcept {
    return find(text, length, hashOf(text, length));
  }
  /// The same with the key's hash already taken (hashOf). A hint, when given, hears the first
  /// position of a slot whose hash bits match before its key is compared, so that the caller can
  /// have what it will read there fetched meanwhile; it may hear positions of other keys.
  std::uint32_t find(const wchar* text, std::size_t length, std::uint64_t hash, PositionHint hint = nullptr,
                     const void* context = nullptr) const noexcept;
  void add(const wchar* text, std::size_t length, long long position) {
    add(text, length, hashOf(text, length), position);
  }
  void add(const wchar* text, std::size_t length, std::uint64_t hash, long long position);
  /// Asks the processor to fetch the slot a key of this hash is probed at first.
  void prefetch(std::uint64_t hash) const noexcept {
    if (!probe.empty()) __builtin_prefetch(probe.data() + (hash & (probe.size() - 1)), 1);
  }
  /// Makes room for about keys keys of about keyUnits units each, so that filling the hash does
  /// not move its arrays on the way. The slot table still doubles as keys come: an estimate
  /// that is too high must not make the table (and the index file) larger.
  void reserve(std::size_t keys, std::size_t keyUnits);
  /// Appends the key's positions, in the order added, to out.
  void collect(std::uint32_t entry, std::vector<long long>& out) const;

 private:
  void grow();
};

/// Empties v and makes it n items long (value-initialised) in memory advised for huge pages.
template <class T>
void resizeFresh(std::vector<T>& v, std::size_t n) {
  std::vector<T>().swap(v);
  v.reserve(n);
  adviseHugePages(v.data(), n * sizeof(T));
  v.resize(n);
}

/// Makes room for extra more items in v, moving it into memory advised for huge pages when it
/// must grow.
template <class T>
void reserveMore(std::vector<T>& v, std::size_t extra) {
  const std::size_t need = v.size() + extra;
  if (need <= v.capacity()) return;
  std::size_t capacity = v.capacity() < 1024 ? 1024 : v.capacity() * 2;
  if (capacity < need) capacity = need;
  std::vector<T> moved;
  moved.reserve(capacity);
  adviseHugePages(moved.data(), capacity * sizeof(T));
  moved.assign(v.begin(), v.end());
  v.swap(moved);
}

}  // namespace quorl::caches
