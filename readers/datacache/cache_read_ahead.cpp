#include "readers/datacache/cache_read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace kex::datacache {

namespace {
constexpr std::uint32_t kNotRead = ~std::uint32_t{0};

// Asks for the cache lines that start within from..to to be brought into this core's cache.
// Records lie one after the other, so the lines of consecutive records are each asked for once.
inline void prefetchLinesStartingIn(const void* from, const void* to) noexcept {
  constexpr std::uintptr_t kLine = 64;
  for (auto at = (reinterpret_cast<std::uintptr_t>(from) + kLine - 1) & ~(kLine - 1);
       at < reinterpret_cast<std::uintptr_t>(to); at += kLine)
    __builtin_prefetch(reinterpret_cast<const void*>(at));
}
}  // namespace

CacheReadAhead::CacheReadAhead(const quorl::vcCache& cache, int first, int last, int workers)
    : cache_(cache), first_(first), last_(last), batches_(std::make_unique<Batch[]>(kBatches)), next_(first) {
  const int runs = (last - first) / kBatchRecords + 1;
  if (workers <= 0) workers = static_cast<int>(std::thread::hardware_concurrency()) - 1;
  workerCount_ = std::clamp(std::min(workers, runs), 1, kMostWorkers);
  // The batches are made here, where running out of memory reaches the caller as an exception.
  for (int k = 0; k < kBatches; ++k) {
    Batch& b = batches_[k];
    b.records.resize(kBatchRecords);
    b.valueStart.resize(kBatchRecords);
    b.values.resize(static_cast<std::size_t>(kBatchRecords) * kValuesPerRecord / 4);
  }
  workers_.reserve(static_cast<std::size_t>(workerCount_));
  try {
    for (int w = 0; w < workerCount_; ++w) workers_.emplace_back([this, w] { work(w); });
  } catch (...) {
    stopWorkers();
    throw;
  }
}

CacheReadAhead::~CacheReadAhead() { stopWorkers(); }

void CacheReadAhead::stopWorkers() noexcept {
  stop_.store(true);
  // A worker waiting for a batch to come free is woken to see the stop.
  for (int k = 0; k < kBatches; ++k) {
    batches_[k].full.store(0);
    batches_[k].full.notify_all();
  }
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

bool CacheReadAhead::growValues(Batch& b) noexcept {
  try {
    b.values.resize(b.values.size() * 2);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CacheReadAhead::work(int worker) {
  const quorl::vcCache& cache = cache_;
  const int last = last_;
  const int step = workerCount_;
  for (int run = worker;; run += step) {
    const long long from = first_ + static_cast<long long>(run) * kBatchRecords;
    if (from > last || stop_.load(std::memory_order_relaxed)) return;
    const int start = static_cast<int>(from);
    Batch& b = batches_[run % kBatches];
    b.full.wait(1);  // until the caller is done with what it held
    if (stop_.load()) return;
    b.first = start;
    b.count = std::min(kBatchRecords, last - start + 1);
    std::size_t used = 0;
    for (int i = 0; i < b.count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      // Room for the longest record read ahead; most batches never grow. A batch that cannot
      // grow leaves the records it has no room for to the caller.
      if (b.values.size() - used < kValuesPerRecord && !growValues(b)) {
        b.valueStart[k] = kNotRead;
        continue;
      }
      if (parseCommonRecord(cache, start + i, b.records[k], b.values.data() + used, kValuesPerRecord)) {
        b.valueStart[k] = static_cast<std::uint32_t>(used);
        used += b.records[k].names->names.size();
      } else {
        b.valueStart[k] = kNotRead;
      }
    }
    b.full.store(1, std::memory_order_release);
    b.full.notify_one();
  }
}

bool CacheReadAhead::fill(int index, quorl::iDataRecord& record) {
  if (index != next_ || index > last_) return false;
  Batch& b = batches_[batchAt_];
  if (!batchReady_) {
    b.full.wait(0, std::memory_order_acquire);  // until the worker has read the batch
    batchReady_ = true;
  }
  const int i = index - b.first;
  // The stored bytes of a record some way ahead are brought into this core's cache now: a worker
  // read them on another core, and the fill, which reads the texts from them, would otherwise
  // wait for every record.
  if (i + kPrefetchAhead < b.count) {
    const auto ahead = static_cast<std::size_t>(i + kPrefetchAhead);
    if (b.valueStart[ahead] != kNotRead) {
      const CommonRecord& r = b.records[ahead];
      prefetchLinesStartingIn(r.begin, r.end);
    }
  }
  const std::uint32_t at = b.valueStart[static_cast<std::size_t>(i)];
  const bool filled = at != kNotRead &&
                      fillCommonRecord(b.records[static_cast<std::size_t>(i)], b.values.data() + at, record);
  ++next_;
  if (i + 1 == b.count) {
    // The batch is done with: the worker may fill it again.
    b.full.store(0, std::memory_order_release);
    b.full.notify_one();
    batchAt_ = (batchAt_ + 1) % kBatches;
    batchReady_ = false;
  }
  return filled;
}

}  // namespace kex::datacache
