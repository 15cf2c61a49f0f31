#pragma once
// Snapshot files compared across publications (two snapshots of the same records published at
// different times differ only in the publication time and the header checksum covering it), and
// records streamed into a snapshot as a write-behind streams them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quorl/persistent_cache.h"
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

/// Streams records from to to-1 (recordText(i) each) into the cache's streamed snapshot, run
/// records at a time with their checksums.
template <class RecordText>
void streamRecordsInRuns(quorl::vcPersistentCache& c, int from, int to, int run, RecordText recordText) {
  std::vector<unsigned char> bytes;
  std::vector<std::uint64_t> ends;
  std::vector<std::uint32_t> sums;
  for (int i = from; i < to;) {
    bytes.clear();
    ends.clear();
    for (const int end = std::min(to, i + run); i < end; ++i) {
      const std::string r = recordText(i);
      bytes.insert(bytes.end(), r.begin(), r.end());
      ends.push_back(bytes.size());
    }
    sums.resize(ends.size());
    quorl::vcPersistentCache::SnapshotChecksums(bytes.data(), ends.data(), ends.size(), sums.data());
    c.StreamRecords(bytes, ends.data(), sums.data(), ends.size());
  }
}

}  // namespace cache_test
