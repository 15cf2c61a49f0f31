/*
 * Finds and adds keys by linear probing, with one entry per distinct key and a chain of positions
 * behind it. The table has two forms: find reads either, while add works on probe alone and has
 * grow convert a loaded slots table first. Entries refer to their text and positions by index, so
 * the arrays may move as they fill. collect then walks the chain that add linked.
 */
#include "index_hash.h"

#include <cstring>

namespace quorl::caches {

namespace {

inline std::uint64_t probeWord(std::uint64_t hash, std::uint32_t slot) noexcept {
  // Hash 0xAABBCCDD11223344 with slot 5 gives 0xAABBCCDD00000005. The slot is an entry index + 1,
  // so the word is never 0, the mark of a free slot, even when the high half of the hash is 0.
  return (hash & 0xFFFFFFFF00000000ULL) | slot;
}

// Short keys are compared unit by unit: a call to memcmp costs more than the comparison.
inline bool sameText(const wchar* a, const wchar* b, std::size_t length) noexcept {
  if (length > 16) return std::memcmp(a, b, length * sizeof(wchar)) == 0;
  for (std::size_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

std::uint32_t IndexHash::find(const wchar* text, std::size_t length, std::uint64_t h, PositionHint hint,
                              const void* context) const noexcept {
  if (!probe.empty()) {
    const std::size_t mask = probe.size() - 1;
    const std::uint64_t high = h & 0xFFFFFFFF00000000ULL;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
      const std::uint64_t word = probe[s].word;
      // A free slot ends the search; add keeps at least half the table free, so that one is met.
      if (word == 0) return kNone;
      if ((word & 0xFFFFFFFF00000000ULL) != high) continue;
      if (hint) hint(context, probe[s].first);
      const auto slot = static_cast<std::uint32_t>(word);
      const Entry& e = entries[slot - 1];
      // The first position is asked for while the key text is compared: a match reads it next.
      __builtin_prefetch(positions.data() + e.head);
      // The word held only the high half of the hash, so the whole hash is compared again before
      // the text.
      if (e.hash == h && e.keyLength == length && sameText(arena.data() + e.keyOffset, text, length))
        return slot - 1;
    }
  }
  if (slots.empty()) return kNone;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const std::uint32_t slot = slots[s];
    if (slot == 0) return kNone;
    const Entry& e = entries[slot - 1];
    // Slots of this form carry no hash bits, so passing another key costs a read of its entry.
    if (e.hash != h) continue;
    __builtin_prefetch(positions.data() + e.head);
    if (e.keyLength == length && sameText(arena.data() + e.keyOffset, text, length)) return slot - 1;
  }
}

void IndexHash::reserve(std::size_t keys, std::size_t keyUnits) {
  // Counts one position per key; keys with more let add enlarge positions and next later.
  reserveMore(entries, keys > entries.size() ? keys - entries.size() : 0);
  reserveMore(positions, keys > positions.size() ? keys - positions.size() : 0);
  reserveMore(next, keys > next.size() ? keys - next.size() : 0);
  const std::size_t units = keys * keyUnits;
  reserveMore(arena, units > arena.size() ? units - arena.size() : 0);
}

void IndexHash::grow() {
  // A loaded table that still has room is taken over at its size.
  const bool full = (entries.size() + 1) * 2 > slotCount();
  // With 1024 slots, the 512th key still fits (512 * 2 = 1024), while the 513th doubles the table
  // to 2048.
  const std::size_t size = slotCount() == 0 ? 1024 : full ? slotCount() * 2 : slotCount();
  resizeFresh(probe, size);
  // Frees the loaded form, leaving probe as the only table.
  std::vector<std::uint32_t>().swap(slots);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t s = entries[i].hash & mask;
    while (probe[s].word != 0) s = (s + 1) & mask;
    // first only feeds the hint of find, so 0 can stand in for a head outside positions.
    probe[s] = {probeWord(entries[i].hash, static_cast<std::uint32_t>(i + 1)),
                entries[i].head < positions.size() ? positions[entries[i].head] : 0};
  }
}

void IndexHash::add(const wchar* text, std::size_t length, std::uint64_t h, long long position) {
  // A hash loaded from a file takes the probe table at its first addition.
  if ((entries.size() + 1) * 2 > slotCount() || probe.empty()) grow();
  const std::size_t mask = probe.size() - 1;
  if (positions.size() == positions.capacity()) reserveMore(positions, 1);
  if (next.size() == next.capacity()) reserveMore(next, 1);
  const auto at = static_cast<std::uint32_t>(positions.size());
  positions.push_back(position);
  next.push_back(kNone);
  const std::uint64_t high = h & 0xFFFFFFFF00000000ULL;
  std::size_t s = h & mask;
  for (;; s = (s + 1) & mask) {
    const std::uint64_t word = probe[s].word;
    if (word == 0) break;
    if ((word & 0xFFFFFFFF00000000ULL) != high) continue;
    Entry& e = entries[static_cast<std::uint32_t>(word) - 1];
    if (e.hash == h && e.keyLength == length && sameText(arena.data() + e.keyOffset, text, length)) {
      // The tail gives the link without a walk: a key added at 0 and then at 3 has next[0] = 3,
      // tail 3 and count 2.
      next[e.tail] = at;
      e.tail = at;
      ++e.count;
      return;
    }
  }
  if (entries.size() == entries.capacity()) reserveMore(entries, 1);
  if (arena.size() + length > arena.capacity()) reserveMore(arena, length);
  Entry e{h, static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(length), at, at, 1, 0};
  arena.insert(arena.end(), text, text + length);
  entries.push_back(e);
  // s is still the free slot that ended the probe; after the push the size equals the new entry's
  // index + 1.
  probe[s] = {probeWord(h, static_cast<std::uint32_t>(entries.size())), position};
}

void IndexHash::collect(std::uint32_t entry, std::vector<long long>& out) const {
  const Entry& e = entries[entry];
  out.reserve(out.size() + e.count);
  std::uint32_t p = e.head;
  // The bound also ends the walk at kNone, which lies past the positions.
  for (std::uint32_t k = 0; p < positions.size();) {
    out.push_back(positions[p]);
    if (++k == e.count) break;  // the last link is not read: a single match costs one less probe
    p = next[p];
  }
}

}  // namespace quorl::caches
