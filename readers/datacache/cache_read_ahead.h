#pragma once
// Replays a run of a compact cache's records with their reading done ahead on a second thread:
// the worker reads common records (one short text, integer or double per property, no data node)
// from their bytes into batches, and each call fills the caller's record from the next one. The
// worker touches nothing but the cache's stored bytes and name table, which a replay does not
// change; records of any other form are left for the caller to read as usual.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "readers/datacache/cache_record_codec.h"

namespace kex::datacache {

class CacheReadAhead {
 public:
  /// Starts reading records first..last (numbered from 0) of cache, which must not change until
  /// this is destroyed. Throws std::system_error when no thread can be started.
  CacheReadAhead(const quorl::vcCache& cache, int first, int last);
  ~CacheReadAhead();
  CacheReadAhead(const CacheReadAhead&) = delete;
  CacheReadAhead& operator=(const CacheReadAhead&) = delete;

  /// Fills record with record index, which must be the one after the last asked for (the first at
  /// the start); false when the caller is to read it itself (a record of another form, or one out
  /// of order).
  bool fill(int index, quorl::iDataRecord& record);

 private:
  static constexpr int kBatchRecords = 1024;
  static constexpr int kBatches = 4;
  // Most properties per record read ahead; records with more are read by the caller.
  static constexpr std::size_t kValuesPerRecord = 64;

  struct Batch {
    std::atomic<int> full{0};  // 1 once the worker has filled it, 0 once the caller is done with it
    int first = 0;             // record number of records[0]
    int count = 0;
    std::vector<CommonRecord> records;
    std::vector<std::uint32_t> valueStart;  // per record, where its values begin; ~0u: not common
    std::vector<quorl::CachedScalar> values;
  };

  void work();

  const quorl::vcCache& cache_;
  const int first_;
  const int last_;
  int next_;         // the record the caller asks for next
  int batchAt_ = 0;          // the batch the caller reads from
  bool batchReady_ = false;  // whether the caller has seen that batch filled
  std::unique_ptr<Batch[]> batches_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace kex::datacache
