#include "index_hash.h"

#include <cstring>

namespace quorl::caches {

namespace {

inline std::uint64_t mix(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::uint64_t IndexHash::hashOf(const wchar* text, std::size_t length) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ (length * 0x100000001B3ULL);
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    std::uint64_t w;
    std::memcpy(&w, text + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  std::uint64_t rest = 0;
  for (std::size_t k = 0; i < length; ++i, ++k) rest |= static_cast<std::uint64_t>(text[i]) << (16 * k);
  return mix(h ^ rest);
}

std::uint32_t IndexHash::find(const wchar* text, std::size_t length) const noexcept {
  if (slots.empty()) return kNone;
  const std::uint64_t h = hashOf(text, length);
  const std::size_t mask = slots.size() - 1;
  const bool tagged = tags.size() == slots.size();
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const std::uint32_t slot = slots[s];
    if (slot == 0) return kNone;
    if (tagged && tags[s] != tag) continue;
    const Entry& e = entries[slot - 1];
    if (e.hash == h && e.keyLength == length &&
        (length == 0 || std::memcmp(arena.data() + e.keyOffset, text, length * sizeof(wchar)) == 0))
      return slot - 1;
  }
}

void IndexHash::reserve(std::size_t keys, std::size_t keyUnits) {
  entries.reserve(keys);
  positions.reserve(keys);
  next.reserve(keys);
  arena.reserve(keys * keyUnits);
}

void IndexHash::grow() {
  std::size_t size = slots.empty() ? 1024 : slots.size() * 2;
  slots.assign(size, 0);
  tags.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t s = entries[i].hash & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<std::uint32_t>(i + 1);
    tags[s] = static_cast<std::uint32_t>(entries[i].hash >> 32);
  }
}

void IndexHash::add(const wchar* text, std::size_t length, long long position) {
  if ((entries.size() + 1) * 2 > slots.size()) grow();
  const std::uint64_t h = hashOf(text, length);
  const std::size_t mask = slots.size() - 1;
  std::size_t s = h & mask;
  const auto at = static_cast<std::uint32_t>(positions.size());
  positions.push_back(position);
  next.push_back(kNone);
  // A hash loaded from a file has no tags; it gets them at its next growth.
  const bool tagged = tags.size() == slots.size();
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  for (;; s = (s + 1) & mask) {
    const std::uint32_t slot = slots[s];
    if (slot == 0) break;
    if (tagged && tags[s] != tag) continue;
    Entry& e = entries[slot - 1];
    if (e.hash == h && e.keyLength == length &&
        (length == 0 || std::memcmp(arena.data() + e.keyOffset, text, length * sizeof(wchar)) == 0)) {
      next[e.tail] = at;
      e.tail = at;
      ++e.count;
      return;
    }
  }
  Entry e{h, static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(length), at, at, 1, 0};
  arena.insert(arena.end(), text, text + length);
  entries.push_back(e);
  slots[s] = static_cast<std::uint32_t>(entries.size());
  if (tagged) tags[s] = tag;
}

void IndexHash::collect(std::uint32_t entry, std::vector<long long>& out) const {
  const Entry& e = entries[entry];
  out.reserve(out.size() + e.count);
  std::uint32_t p = e.head;
  for (std::uint32_t k = 0; p < positions.size();) {
    out.push_back(positions[p]);
    if (++k == e.count) break;  // the last link is not read: a single match costs one less probe
    p = next[p];
  }
}

}  // namespace quorl::caches
