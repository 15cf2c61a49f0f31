#pragma once
// Writes records in an output form with their encoding done behind the caller: the caller takes
// each record apart into rows() (CapturedRows), batches of them are encoded on workers
// (quorl::parallel::OrderedWork), and the caller writes the batches' bytes in the order the
// records came. The bytes are the same with any number of workers, none included.

#include <cstddef>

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

  /// Where the next record is to be taken apart.
  CapturedRows& rows() { return work_.current().rows; }
  /// After each record taken into rows(): hands a full batch to a worker and writes the batches
  /// done that are in the way of the next one.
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
    bool failed = false;  // no memory for the bytes
  };
  void write(Batch& batch);

  OutputStream& out_;
  std::size_t batchRecords_;  // records to a batch now: few at first, so that output starts soon
  const std::size_t mostRecords_;
  quorl::parallel::OrderedWork<Batch> work_;  // last: stopped before the rest goes
};

}  // namespace dravelin
