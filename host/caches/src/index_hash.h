#pragma once
// The hash of an index: key texts kept in one arena, open addressing over entries, and per key a
// chain of positions in the order added. Its arrays are what the index file stores.

#include <cstdint>
#include <vector>

#include "quorl/base_string.h"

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
  std::vector<std::uint32_t> next;   // next position of the same key, kNone at the end
  std::vector<std::uint32_t> slots;  // entry index + 1, 0 when free; size a power of two
  // The high half of each used slot's hash, kept beside the slots while the hash is filled in
  // memory (not stored): a probe passes other keys' slots without reading their entries. Empty
  // for a hash loaded from a file, whose probes read the entries.
  std::vector<std::uint32_t> tags;

  static std::uint64_t hashOf(const wchar* text, std::size_t length) noexcept;

  void clear() {
    entries.clear();
    arena.clear();
    positions.clear();
    next.clear();
    slots.clear();
    tags.clear();
  }
  /// The entry of a key text, or kNone.
  std::uint32_t find(const wchar* text, std::size_t length) const noexcept;
  void add(const wchar* text, std::size_t length, long long position);
  /// Makes room for about keys keys of about keyUnits units each, so that filling the hash does
  /// not move its arrays on the way. The slot table still doubles as keys come: an estimate
  /// that is too high must not make the table (and the index file) larger.
  void reserve(std::size_t keys, std::size_t keyUnits);
  /// Appends the key's positions, in the order added, to out.
  void collect(std::uint32_t entry, std::vector<long long>& out) const;

 private:
  void grow();
};

}  // namespace quorl::caches
