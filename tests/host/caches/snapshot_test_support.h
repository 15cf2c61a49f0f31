#pragma once
// Snapshot files compared across publications: two snapshots of the same records published at
// different times differ only in the publication time and the header checksum covering it.

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/file_bytes.h"

namespace cache_test {

/// The bytes of a snapshot file (a header whose owner and identifier are short ASCII texts) with
/// its publication time and header checksum zeroed.
inline std::string snapshotBytesApartFromTime(const std::filesystem::path& file) {
  std::string bytes = testsupport::fileBytes(file);
  constexpr std::size_t kPublished = 32, kTexts = 48;  // after magic, layout, version and counts
  if (bytes.size() < kTexts + 6) return bytes;
  std::size_t at = kTexts;
  for (int text = 0; text < 2; ++text) at += 1 + (static_cast<unsigned char>(bytes[at]) >> 1);
  bytes.replace(kPublished, 8, 8, '\0');
  if (at + 4 <= bytes.size()) bytes.replace(at, 4, 4, '\0');
  return bytes;
}

}  // namespace cache_test
