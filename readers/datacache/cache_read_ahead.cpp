#include "readers/datacache/cache_read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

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

CacheReadAhead::Batch::Batch()
    : records(kBatchRecords),
      valueStart(kBatchRecords),
      values(static_cast<std::size_t>(kBatchRecords) * kValuesPerRecord / 4) {}

int CacheReadAhead::workersFor(int first, int last, int workers) noexcept {
  const int runs = (last - first) / kBatchRecords + 1;
  if (workers < 0)
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1,
                      std::min(runs, kMostWorkers));
  return std::min({workers, runs, kMostWorkers});
}

CacheReadAhead::CacheReadAhead(const quorl::vcCache& cache, int first, int last, int workers)
    : cache_(cache),
      first_(first),
      last_(last),
      next_(first),
      handOver_(last < first ? 0 : static_cast<std::size_t>((last - first) / kBatchRecords + 1),
                workersFor(first, last, workers), [this](Batch& b, std::size_t k) { read(b, k); }) {}

bool CacheReadAhead::growValues(Batch& b) noexcept {
  try {
    b.values.resize(b.values.size() * 2);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CacheReadAhead::read(Batch& b, std::size_t k) noexcept {
  const quorl::vcCache& cache = cache_;
  const int start = first_ + static_cast<int>(k) * kBatchRecords;
  b.first = start;
  b.count = std::min(kBatchRecords, last_ - start + 1);
  std::size_t used = 0;
  for (int i = 0; i < b.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Room for the longest record read ahead; most batches never grow. A batch that cannot
    // grow leaves the records it has no room for to the caller.
    if (b.values.size() - used < kValuesPerRecord && !growValues(b)) {
      b.valueStart[at] = kNotRead;
      continue;
    }
    if (quorl::coding::parseCommonRecord(cache, start + i, b.records[at], b.values.data() + used,
                                         kValuesPerRecord)) {
      b.valueStart[at] = static_cast<std::uint32_t>(used);
      used += b.records[at].names->names.size();
    } else {
      b.valueStart[at] = kNotRead;
    }
  }
}

bool CacheReadAhead::fill(int index, quorl::iDataRecord& record) {
  if (index != next_ || index > last_) return false;
  if (!batch_ || index - batch_->first >= batch_->count) {
    batch_ = handOver_.next();
    if (!batch_) return false;
  }
  const Batch& b = *batch_;
  const int i = index - b.first;
  // The stored bytes of a record some way ahead are brought into this core's cache now: a worker
  // read them on another core, and the fill, which reads the texts from them, would otherwise
  // wait for every record.
  if (i + kPrefetchAhead < b.count) {
    const auto ahead = static_cast<std::size_t>(i + kPrefetchAhead);
    if (b.valueStart[ahead] != kNotRead) {
      const quorl::coding::CommonRecord& r = b.records[ahead];
      prefetchLinesStartingIn(r.begin, r.end);
    }
  }
  const std::uint32_t at = b.valueStart[static_cast<std::size_t>(i)];
  ++next_;
  return at != kNotRead && quorl::coding::fillCommonRecord(b.records[static_cast<std::size_t>(i)],
                                                           b.values.data() + at, record);
}

}  // namespace kex::datacache
