#pragma once
// Replays a run of a compact cache's records with their reading done ahead on other threads:
// workers read common records (one short text, integer or double per property, no data node)
// from their bytes into batches (quorl::parallel::BatchHandOver), and each call fills the
// caller's record from the next one. Workers touch nothing but the cache's stored bytes and name
// table, which a replay does not change; records of any other form are left for the caller to
// read as usual.

#include <cstdint>
#include <vector>

#include "quorl/batch_hand_over.h"
#include "quorl/cache_record_codec.h"

namespace kex::datacache {

class CacheReadAhead {
 public:
  /// As many workers as suit the machine, at most kMostWorkers.
  static constexpr int kAutomatic = -1;

  /// Starts reading records first..last (numbered from 0) of cache, which must not change until
  /// this is destroyed, on the given number of worker threads (0: on the caller's thread as it
  /// fills). When no thread can be started the records are read on the caller's thread; throws
  /// std::bad_alloc when there is no memory for one batch.
  CacheReadAhead(const quorl::vcCache& cache, int first, int last, int workers = kAutomatic);

  /// Fills record with record index, which must be the one after the last asked for (the first at
  /// the start); false when the caller is to read it itself (a record of another form, or one out
  /// of order).
  bool fill(int index, quorl::iDataRecord& record);

  /// The threads reading ahead (0 when the records are read on the caller's thread).
  int workerCount() const noexcept { return handOver_.workerCount(); }

 private:
  // Large enough that waking a worker for the next batch is rare beside filling the records.
  static constexpr int kBatchRecords = 4096;
  // Reading a record takes about as long as filling one, but two workers fell behind the caller
  // now and then (a worker descheduled on a busy machine leaves the caller waiting for its
  // batch), while four kept ahead; fewer where the machine has fewer processors.
  static constexpr int kMostWorkers = 4;
  // Most properties per record read ahead; records with more are read by the caller.
  static constexpr std::size_t kValuesPerRecord = 64;
  // How many records ahead of the one being filled the caller asks for the stored bytes.
  static constexpr int kPrefetchAhead = 32;

  struct Batch {
    Batch();
    int first = 0;  // record number of records[0]
    int count = 0;
    std::vector<quorl::coding::CommonRecord> records;
    std::vector<std::uint32_t> valueStart;  // per record, where its values begin; ~0u: not common
    std::vector<quorl::CachedScalar> values;
  };

  static int workersFor(int first, int last, int workers) noexcept;
  // Reads the records of batch k of the run into b (on a worker).
  void read(Batch& b, std::size_t k) noexcept;
  // Doubles the room for values of a batch; false when there is no memory for it.
  static bool growValues(Batch& b) noexcept;

  const quorl::vcCache& cache_;
  const int first_;
  const int last_;
  // The caller's place, apart from what the workers read: it changes with every record.
  alignas(quorl::parallel::kCacheLine) int next_;   // the record the caller asks for next
  Batch* batch_ = nullptr;                          // the batch the caller reads from
  quorl::parallel::BatchHandOver<Batch> handOver_;  // last: stopped before the rest goes
};

}  // namespace kex::datacache
