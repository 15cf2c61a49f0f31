#pragma once
// The snapshot file of a persistent cache (docs/cache-format.md, "Snapshot file").

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorl/base_string.h"
#include "quorl/cache_folder.h"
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

/// The checksum a snapshot keeps of each record: out[i] for record i of bytes, record i ending
/// ends[i] bytes in.
void recordChecksums(const unsigned char* bytes, const std::uint64_t* ends, std::size_t count,
                     std::uint32_t* out) noexcept;

/// A snapshot file written while its records are still being made: each run of records goes to
/// the new file beside the snapshot as it comes, in order (on a thread of its own when threaded,
/// which then starts writing the pages out to the disk as well), and publish adds the tables,
/// the end and the header, syncs the file and renames it into place. Nothing is published unless
/// publish succeeds: destroying the writer before removes the new file. A write that fails
/// stops the writing and is told by publish, as "Cannot write the cache file <new file>: <reason>"
/// (what publishing all the records at once says).
class SnapshotWriter {
 public:
  /// header gives the owner and the cache identifier (the header's length); fileMode is the
  /// permission of the new file. keepEnds: the records' ends are kept for takeEnds (else none are).
  SnapshotWriter(const std::string& directory, const SnapshotHeader& header, unsigned fileMode, bool threaded,
                 bool keepEnds = true);
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  /// Records whose bytes stay where they are, unchanged, until publish (record i ending ends[i]
  /// bytes in); their checksums are worked out here, on up to threads threads (the host's grant;
  /// 0: the processors the process may use).
  void appendHeld(const unsigned char* bytes, const std::uint64_t* ends, std::size_t count,
                  unsigned threads = 0);
  /// Records with their checksums (recordChecksums); bytes goes to the file and is swapped for
  /// an emptied buffer to fill again.
  void append(std::vector<unsigned char>& bytes, const std::uint64_t* ends, const std::uint32_t* sums,
              std::size_t count);
  /// Every record's end so far, counted from the first record's start (when kept), handed over:
  /// the writer keeps none after.
  std::vector<std::uint64_t> takeEnds() noexcept { return std::move(ends_); }
  /// Ends the file with names, the record table and header (whose counts are replaced by the
  /// records appended), syncs it and renames it over the snapshot. published, when given,
  /// receives the file's status as it was renamed into place; mapped, when given, the records
  /// mapped read-only from the published file (null when it could not be mapped).
  void publish(const SnapshotHeader& header, const CacheNameTable& names, struct stat* published,
               std::shared_ptr<const unsigned char>* mapped = nullptr);

 private:
  struct Job {
    std::vector<unsigned char> owned;
    const unsigned char* bytes = nullptr;  // held records' bytes, when set (owned is empty then)
    std::size_t size = 0;
    std::size_t held = 0;  // the memory it holds while queued: its buffer's capacity, or size
  };
  void addEntries(const std::uint64_t* ends, const std::uint32_t* sums, std::size_t count);
  void enqueue(Job job);
  struct Writing;
  void run(Writing& writing) noexcept;
  void drain();
  [[noreturn]] void failWrite(int error);
  void removeFile() noexcept;

  std::string directory_, tempName_, tempPath_;
  FileHandle folder_;
  int fd_ = -1;
  bool published_ = false;
  std::uint64_t recordsAt_ = 0;  // the first record's offset in the file
  std::uint64_t total_ = 0;      // record bytes appended
  int error_ = 0;                // the errno of a write of the caller's that failed
  std::vector<std::uint64_t> ends_;
  bool keepEnds_ = true;
  std::vector<unsigned char> table_;  // per record its length and checksum
  std::unique_ptr<Writing> writing_;  // the thread writing, when threaded
};

/// Writes the snapshot beside its final place and renames it there, so that readers see either
/// the previous snapshot or this one whole. fileMode is the permission of the new file. published,
/// when given, receives the status of the file as it was renamed into place. threads is the host's
/// grant for working out the checksums (0: the processors the process may use).
void publishSnapshot(const std::string& directory, const SnapshotHeader& header, const unsigned char* bytes,
                     const std::uint64_t* ends, std::size_t recordCount, const CacheNameTable& names,
                     unsigned fileMode, struct stat* published = nullptr, unsigned threads = 0);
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
/// The records are checked on up to threads threads (the host's grant; 0: every processor the
/// process may use).
void loadSnapshot(const std::string& path, const WString& cacheName, SnapshotHeader& header,
                  SnapshotRecords& out, struct stat* loaded = nullptr, unsigned threads = 0);

}  // namespace quorl::caches
