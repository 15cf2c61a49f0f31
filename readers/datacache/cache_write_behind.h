#pragma once
// Stores records into a compact cache with their encoding done behind the caller on other threads:
// the caller takes each record apart (quorl::coding::CapturedRecords: the names' numbers and
// the values other than single texts, which need the record or the cache's name table), batches
// of them are encoded on workers (quorl::parallel::OrderedWork), and their bytes are appended to
// the cache in the order the records came. The cache ends up holding the very bytes writeRecord
// and SaveRecord, record after record, would have given it. A persistent cache may instead take
// them straight into the snapshot it is to publish next (vcPersistentCache::StreamRecords), the
// workers working out each record's checksum as well.

#include <cstdint>
#include <vector>

#include "quorl/cache.h"
#include "quorl/cache_record_capture.h"
#include "quorl/ordered_work.h"
#include "quorl/persistent_cache.h"

namespace kex::datacache {

class CacheWriteBehind {
 public:
  /// Records to a batch: each batch handed over wakes a worker, which costs the caller about as
  /// much as taking a hundred records apart on a virtual machine; a few thousand records
  /// (under a megabyte for short records) make that rare.
  static constexpr std::size_t kBatchRecords = 4096;
  /// Encoding a record takes a fraction of what taking it apart does: a few workers keep up.
  static constexpr int kMostWorkers = 4;

  /// Records for cache (compact, and changed by nothing else until finish) encoded on workers
  /// threads (0: on the caller's), batchRecords to a batch. With snapshot (cache itself), the
  /// records go into the snapshot it publishes next, written as they come (on a thread of their
  /// own when there are workers); its FlushCacheSnapshot then publishes them. Throws
  /// std::bad_alloc when there is no memory for one batch, and what BeginStreamedSnapshot throws.
  CacheWriteBehind(quorl::vcCache& cache, int workers, std::size_t batchRecords = kBatchRecords,
                   quorl::vcPersistentCache* snapshot = nullptr);

  /// Takes the record in and answers the number it has in the cache once stored; throws what
  /// writeRecord throws for it, the record then being left out.
  int add(quorl::iDataRecord* record);
  /// Stores every record taken in into the cache. Throws std::bad_alloc when a batch found no
  /// memory for its bytes; the records before that batch are stored then. A streamed snapshot
  /// whose file could not be written tells it when it is published.
  void finish();
  /// The threads encoding (0 when the caller encodes).
  int workerCount() const noexcept { return work_.workerCount(); }

 private:
  struct Batch {
    quorl::coding::CapturedRecords records;
    std::vector<unsigned char> bytes;
    std::vector<std::uint64_t> ends;
    std::vector<std::uint32_t> sums;  // each record's checksum, when streamed
    bool summed = false;
    bool failed = false;  // no memory for the bytes
  };
  static void encode(Batch& batch) noexcept;
  void store(Batch& batch);

  quorl::vcCache& cache_;
  const std::size_t batchRecords_;
  quorl::vcPersistentCache* snapshot_ = nullptr;  // set while the records go into its snapshot
  const int first_;                               // the number of the first record taken in
  int taken_ = 0;                                 // records taken in
  quorl::parallel::OrderedWork<Batch> work_;      // last: stopped before the rest goes
};

}  // namespace kex::datacache
