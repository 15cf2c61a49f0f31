#pragma once
// The hash of a run of UTF-16 units, for hash tables keyed by text. Index files store it, so its
// values never change.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quorl/base_string.h"

namespace quorl {

/// Hashes the length units at text: four units a step, then a mix that lets every input bit
/// reach the low bits a table picks its slot by.
inline std::uint64_t hashUnits(const wchar* text, std::size_t length) noexcept {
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
  h ^= rest;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace quorl
