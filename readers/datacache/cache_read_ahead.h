#pragma once
// Replays a run of a compact cache's records with their reading done ahead on other threads:
// workers read common records (one short text, integer or double per property, no data node)
// from their bytes into batches, taking turns batch by batch, and each call fills the caller's
// record from the next one. Workers touch nothing but the cache's stored bytes and name table,
// which a replay does not change; records of any other form are left for the caller to read as
// usual.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "readers/datacache/cache_record_codec.h"

namespace kex::datacache {

class CacheReadAhead {
 public:
  /// Starts reading records first..last (numbered from 0) of cache, which must not change until
  /// this is destroyed, on the given number of worker threads (0: as many as suit the machine, at
  /// most two). Throws std::system_error when no thread can be started, std::bad_alloc when there
  /// is no memory for the batches.
  CacheReadAhead(const quorl::vcCache& cache, int first, int last, int workers = 0);
  ~CacheReadAhead();
  CacheReadAhead(const CacheReadAhead&) = delete;
  CacheReadAhead& operator=(const CacheReadAhead&) = delete;

  /// Fills record with record index, which must be the one after the last asked for (the first at
  /// the start); false when the caller is to read it itself (a record of another form, or one out
  /// of order).
  bool fill(int index, quorl::iDataRecord& record);

 private:
  static constexpr int kBatchRecords = 1024;
  // Reading a record takes about as long as filling one, so two workers keep ahead of the caller
  // (one where the machine has no more than two processors).
  static constexpr int kMostWorkers = 2;
  static constexpr int kBatches = 4 * kMostWorkers;
  // Most properties per record read ahead; records with more are read by the caller.
  static constexpr std::size_t kValuesPerRecord = 64;
  // How many records ahead of the one being filled the caller asks for the stored bytes.
  static constexpr int kPrefetchAhead = 32;

  // Each batch, the caller's place and the stop flag lie on cache lines of their own: the caller
  // writes its place for every record, and a line it shares with what a worker reads would travel
  // between the cores each time.
  static constexpr std::size_t kLine = 64;

  struct alignas(kLine) Batch {
    std::atomic<int> full{0};  // 1 once the worker has filled it, 0 once the caller is done with it
    int first = 0;             // record number of records[0]
    int count = 0;
    std::vector<CommonRecord> records;
    std::vector<std::uint32_t> valueStart;  // per record, where its values begin; ~0u: not common
    std::vector<quorl::CachedScalar> values;
  };

  // Reads the batches numbered worker, worker + the number of workers, ... of the run.
  void work(int worker);
  void stopWorkers() noexcept;
  // Doubles the room for values of a batch; false when there is no memory for it.
  static bool growValues(Batch& b) noexcept;

  const quorl::vcCache& cache_;
  const int first_;
  const int last_;
  std::unique_ptr<Batch[]> batches_;
  int workerCount_ = 1;
  std::vector<std::thread> workers_;
  alignas(kLine) int next_;  // the record the caller asks for next
  int batchAt_ = 0;          // the batch the caller reads from
  bool batchReady_ = false;  // whether the caller has seen that batch filled
  alignas(kLine) std::atomic<bool> stop_{false};
};

}  // namespace kex::datacache
