/*
 * Each batch goes through three steps: add fills it on the caller's thread, encode turns it into
 * bytes, and store hands those to the cache or its snapshot. encode touches nothing but its batch,
 * so it needs no access to the cache. Running out of memory there travels as a flag in the batch
 * until store throws.
 */
#include "readers/datacache/cache_write_behind.h"

#include <new>

namespace kex::datacache {

namespace {
// A batch of long records goes out before it holds its count of them.
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
}  // namespace

CacheWriteBehind::CacheWriteBehind(quorl::vcCache& cache, int workers, std::size_t batchRecords,
                                   quorl::vcPersistentCache* snapshot)
    : cache_(cache),
      batchRecords_(batchRecords ? batchRecords : 1),
      first_(cache.getRecordCount()),
      work_(workers, &CacheWriteBehind::encode) {
  if (snapshot && snapshot->BeginStreamedSnapshot(work_.workerCount() > 0)) snapshot_ = snapshot;
}

void CacheWriteBehind::encode(Batch& batch) noexcept {
  try {
    batch.failed = false;
    batch.records.encode(batch.bytes, batch.ends);
    if (batch.summed) {
      batch.sums.resize(batch.ends.size());
      quorl::vcPersistentCache::SnapshotChecksums(batch.bytes.data(), batch.ends.data(), batch.ends.size(),
                                                  batch.sums.data());
    }
  } catch (const std::bad_alloc&) {
    batch.failed = true;
  }
}

void CacheWriteBehind::store(Batch& batch) {
  const std::size_t count = batch.records.size();
  // Cleared before the throw, so that a failed batch is emptied too; count is taken first because
  // this loses it.
  batch.records.clear();
  if (batch.failed) throw std::bad_alloc();
  if (snapshot_)
    snapshot_->StreamRecords(batch.bytes, batch.ends.data(), batch.sums.data(), count);
  else
    cache_.appendRecords(batch.bytes.data(), batch.ends.data(), count);
}

int CacheWriteBehind::add(quorl::iDataRecord* record) {
  Batch& batch = work_.current();
  batch.records.capture(cache_, record);
  batch.summed = snapshot_ != nullptr;
  // Reached only once capture has succeeded, so a record that throws uses up no number. With 10
  // records in the cache at construction, the first two adds answer 10 and 11.
  const int number = first_ + taken_++;
  if (batch.records.size() >= batchRecords_ || batch.records.heldBytes() >= kBatchBytes) {
    work_.submit();
    while (Batch* done = work_.take(false)) store(*done);
  }
  return number;
}

void CacheWriteBehind::finish() {
  if (work_.current().records.size() > 0) work_.submit();
  while (Batch* done = work_.take(true)) store(*done);
}

}  // namespace kex::datacache
