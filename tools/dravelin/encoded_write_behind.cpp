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
      form_(form),
      batchRecords_(workers > 0 ? kFirstBatchRecords : 1),
      mostRecords_(workers > 0 ? kBatchRecords : 1),
      work_(workers > kMostWorkers ? kMostWorkers : workers,
            [this](Batch& batch) { encodeAndWrite(batch); }) {}

EncodedWriteBehind::~EncodedWriteBehind() {
  // A worker waiting for its turn to write wakes to a number no batch has and sees the stop.
  stopping_.store(true);
  written_.store(~std::size_t{0});
  written_.notify_all();
}

void EncodedWriteBehind::encodeAndWrite(Batch& batch) noexcept {
  batch.error = nullptr;
  try {
    batch.rows.encode(form_, batch.bytes);
  } catch (...) {
    batch.error = std::current_exception();
  }
  // Its turn: every batch before it written.
  for (std::size_t w = written_.load(std::memory_order_acquire); w != batch.number;
       w = written_.load(std::memory_order_acquire)) {
    if (stopping_.load()) return;
    written_.wait(w, std::memory_order_acquire);
  }
  if (!batch.error && !failed_.load(std::memory_order_relaxed)) {
    try {
      out_.write(batch.bytes.view());
    } catch (...) {
      batch.error = std::current_exception();
    }
  }
  if (batch.error) failed_.store(true, std::memory_order_relaxed);
  written_.store(batch.number + 1, std::memory_order_release);
  written_.notify_all();
}

void EncodedWriteBehind::taken(Batch& batch) {
  batch.rows.clear();
  if (batch.error) std::rethrow_exception(batch.error);
}

void EncodedWriteBehind::recordTaken() {
  Batch& batch = work_.current();
  if (batch.rows.size() < batchRecords_ && batch.rows.heldBytes() < kBatchBytes) return;
  if (batchRecords_ < mostRecords_) batchRecords_ *= 2;
  batch.number = submitted_++;
  work_.submit();
  while (Batch* done = work_.take(false)) taken(*done);
}

void EncodedWriteBehind::drain() {
  Batch& batch = work_.current();
  if (batch.rows.size() > 0) {
    batch.number = submitted_++;
    work_.submit();
  }
  while (Batch* done = work_.take(true)) taken(*done);
}

}  // namespace dravelin
