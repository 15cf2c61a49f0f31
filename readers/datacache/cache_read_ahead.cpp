#include "readers/datacache/cache_read_ahead.h"

#include <algorithm>

namespace kex::datacache {

namespace {
constexpr std::uint32_t kNotRead = ~std::uint32_t{0};
}  // namespace

CacheReadAhead::CacheReadAhead(const quorl::vcCache& cache, int first, int last)
    : cache_(cache), first_(first), last_(last), next_(first), batches_(std::make_unique<Batch[]>(kBatches)) {
  worker_ = std::thread([this] { work(); });
}

CacheReadAhead::~CacheReadAhead() {
  stop_.store(true);
  // A worker waiting for a batch to come free is woken to see the stop.
  for (int k = 0; k < kBatches; ++k) {
    batches_[k].full.store(0);
    batches_[k].full.notify_all();
  }
  worker_.join();
}

void CacheReadAhead::work() {
  int batch = 0;
  for (int start = first_; start <= last_ && !stop_.load(std::memory_order_relaxed); start += kBatchRecords) {
    Batch& b = batches_[batch];
    b.full.wait(1);  // until the caller is done with what it held
    if (stop_.load()) return;
    b.first = start;
    b.count = std::min(kBatchRecords, last_ - start + 1);
    if (b.records.empty()) {
      b.records.resize(kBatchRecords);
      b.valueStart.resize(kBatchRecords);
      b.values.resize(static_cast<std::size_t>(kBatchRecords) * kValuesPerRecord);
    }
    std::size_t used = 0;
    for (int i = 0; i < b.count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (parseCommonRecord(cache_, start + i, b.records[k], b.values.data() + used, kValuesPerRecord)) {
        b.valueStart[k] = static_cast<std::uint32_t>(used);
        used += b.records[k].names->names.size();
      } else {
        b.valueStart[k] = kNotRead;
      }
    }
    b.full.store(1, std::memory_order_release);
    b.full.notify_one();
    batch = (batch + 1) % kBatches;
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
  const std::uint32_t at = b.valueStart[static_cast<std::size_t>(i)];
  const bool filled =
      at != kNotRead && fillCommonRecord(b.records[static_cast<std::size_t>(i)], b.values.data() + at, record);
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
