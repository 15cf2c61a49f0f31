#pragma once
// The snapshot file of a persistent cache (docs/cache-format.md, "Snapshot file").

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quorl/base_string.h"
#include "quorl/cache_name_table.h"

namespace quorl::caches {

inline constexpr char kSnapshotFileName[] = "snapshot.bin";

struct SnapshotHeader {
  int serializationVersion = 0;
  std::uint64_t recordCount = 0;
  std::uint64_t recordBytes = 0;
  double published = 0;
  double expiration = 0;
  WString owner;
  WString cacheId;
};

struct SnapshotRecords {
  std::vector<unsigned char> bytes;
  // Large snapshots are mapped rather than read: the records are then mappedBytes bytes at mapped
  // (which keeps the mapping alive) and bytes stays empty.
  std::shared_ptr<const unsigned char> mapped;
  std::size_t mappedBytes = 0;
  std::vector<std::uint64_t> ends;
  CacheNameTable names;  // empty in snapshots of the first layout
};

/// Writes the snapshot beside its final place and renames it there, so that readers see either
/// the previous snapshot or this one whole. fileMode is the permission of the new file. published,
/// when given, receives the status of the file as it was renamed into place.
void publishSnapshot(const std::string& directory, const SnapshotHeader& header, const unsigned char* bytes,
                     const std::uint64_t* ends, std::size_t recordCount, const CacheNameTable& names,
                     unsigned fileMode, struct stat* published = nullptr);
/// The same for records that refer to no names.
inline void publishSnapshot(const std::string& directory, const SnapshotHeader& header,
                            const unsigned char* bytes, const std::uint64_t* ends, std::size_t recordCount,
                            unsigned fileMode, struct stat* published = nullptr) {
  publishSnapshot(directory, header, bytes, ends, recordCount, CacheNameTable(), fileMode, published);
}

/// Reads the header only; false when there is no readable snapshot there.
bool readSnapshotHeader(const std::string& path, SnapshotHeader& header, long long& fileBytes);

/// Reads a whole snapshot of either layout, checking every record. A large one of the second layout
/// is mapped read-only instead of read; snapshots are replaced by renaming, never rewritten in place,
/// so the mapped file stays as it was checked. Throws a quorl::Exception naming cacheName,
/// the file and the first damaged record. loaded, when given, receives the status of the file read.
void loadSnapshot(const std::string& path, const WString& cacheName, SnapshotHeader& header,
                  SnapshotRecords& out, struct stat* loaded = nullptr);

}  // namespace quorl::caches
