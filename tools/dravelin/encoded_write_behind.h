#pragma once
// Writes records in an output form with their encoding done behind the caller: the caller takes
// each record apart into rows() (CapturedRows), batches of them are encoded on workers
// (quorl::parallel::OrderedWork), and the batches' bytes are written in the order the records
// came. With workers, the worker that encoded a batch also writes it, once the batch before it is
// written (the writes take turns in batch order, so the output stream is used by one thread at a
// time), and the caller only learns how it went; the caller writes nothing itself while batches
// are out. The bytes are the same with any number of workers, none included.

#include <atomic>
#include <cstddef>
#include <exception>

#include "captured_rows.h"
#include "output_stream.h"
#include "quorl/ordered_work.h"

namespace dravelin {

class EncodedWriteBehind {
 public:
  /// Encoding a record costs a few times what taking it apart does: a few workers keep up.
  static constexpr int kMostWorkers = 4;

  /// Writes to out, encoding texts in form on workers threads (0: on the caller's, each record
  /// written as it is taken in, as a terminal wants it).
  EncodedWriteBehind(OutputStream& out, TextForm form, int workers);
  /// Stops the workers; batches not yet written are dropped (drain() first keeps them).
  ~EncodedWriteBehind();
  EncodedWriteBehind(const EncodedWriteBehind&) = delete;
  EncodedWriteBehind& operator=(const EncodedWriteBehind&) = delete;

  /// Where the next record is to be taken apart.
  CapturedRows& rows() { return work_.current().rows; }
  /// After each record taken into rows(): hands a full batch to a worker, and throws what the
  /// writing of a batch before it met.
  void recordTaken();
  /// Writes every record taken in, in order, waiting for the workers. Throws OutputError for a
  /// failed write and std::bad_alloc when a batch found no memory for its bytes (the batches
  /// before it are written then).
  void drain();
  int workerCount() const noexcept { return work_.workerCount(); }

 private:
  struct Batch {
    CapturedRows rows;
    EncodedBytes bytes;
    std::size_t number = 0;    // in the order the batches were handed over
    std::exception_ptr error;  // what encoding or writing it met
  };
  void encodeAndWrite(Batch& batch) noexcept;
  void taken(Batch& batch);

  OutputStream& out_;
  const TextForm form_;
  std::size_t batchRecords_;  // records to a batch now: few at first, so that output starts soon
  const std::size_t mostRecords_;
  std::size_t submitted_ = 0;
  // Batches written (or given up on) so far: the batch of that number writes next.
  alignas(64) std::atomic<std::size_t> written_{0};
  std::atomic<bool> failed_{false};           // a write failed: later batches write nothing
  std::atomic<bool> stopping_{false};         // the workers are being stopped
  quorl::parallel::OrderedWork<Batch> work_;  // last: stopped before the rest goes
};

}  // namespace dravelin
