#include "encoded_write_behind.h"

#include <new>

namespace dravelin {

namespace {
// A batch goes to a worker once it holds this many records, or this many bytes: each batch
// handed over wakes a worker, and a few hundred kilobytes make that rare. The first batches are
// small, so that the first rows go out soon.
constexpr std::size_t kFirstBatchRecords = 64;
constexpr std::size_t kBatchRecords = 8192;
constexpr std::size_t kBatchBytes = std::size_t{512} << 10;
}  // namespace

EncodedWriteBehind::EncodedWriteBehind(OutputStream& out, TextForm form, int workers)
    : out_(out),
      batchRecords_(workers > 0 ? kFirstBatchRecords : 1),
      mostRecords_(workers > 0 ? kBatchRecords : 1),
      work_(workers > kMostWorkers ? kMostWorkers : workers, [form](Batch& batch) noexcept {
        try {
          batch.failed = false;
          batch.rows.encode(form, batch.bytes);
        } catch (const std::bad_alloc&) {
          batch.failed = true;
        }
      }) {}

void EncodedWriteBehind::write(Batch& batch) {
  batch.rows.clear();
  if (batch.failed) throw std::bad_alloc();
  out_.write(batch.bytes.view());
}

void EncodedWriteBehind::recordTaken() {
  Batch& batch = work_.current();
  if (batch.rows.size() < batchRecords_ && batch.rows.heldBytes() < kBatchBytes) return;
  if (batchRecords_ < mostRecords_) batchRecords_ *= 2;
  work_.submit();
  while (Batch* done = work_.take(false)) write(*done);
}

void EncodedWriteBehind::drain() {
  if (work_.current().rows.size() > 0) work_.submit();
  while (Batch* done = work_.take(true)) write(*done);
}

}  // namespace dravelin
