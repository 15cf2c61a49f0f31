#pragma once
// ChunkHandOut: the records of a ChunkReadAhead's batches handed out one at a time in the file's
// order, for a reader that reads on serially where the batches leave off.
//
// The contract:
//   - A Batch holds `std::size_t count() const` records, `std::uint64_t end` (the file offset
//     where its records end, or where it stopped) and `bool stopped` (its producer met something
//     only the serial path handles; the hand-out ends after its records, at end).
//   - Each batch the read-ahead answers is first put to the vet, given the offset where the
//     records handed out so far end: the vet answers the batch whose records come next (the one
//     taken, or one made in its place on the caller's thread), none (the batch holds no record,
//     it is passed over) or the end (the serial path goes on where the records so far end).
//     Without a vet every batch is taken as it is.
//   - Once it is over (every batch handed out, a stopped batch's records handed out, or the
//     vet's end) the read-ahead is destroyed at once, stopping its workers, and resumeOffset()
//     says where the serial path goes on: the end of the last batch taken, or the range's start.
//   - A chunk's fault (see ChunkReadAhead) is thrown by ready() or take() when the caller
//     reaches its batch.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "quorl/chunk_read_ahead.h"

namespace quorl {

/// The end of the first line break at or after `from` in the chunk's bytes (the index after it),
/// the line reader's way: a line feed, a carriage return and line feed, or a lone carriage
/// return. When the bytes hold none: their size if they reach the range's end, else kNoLineBreak;
/// also kNoLineBreak for a carriage return at their very end with more bytes after them.
inline constexpr std::size_t kNoLineBreak = static_cast<std::size_t>(-1);
std::size_t lineBreakEnd(const ChunkBytes& chunk, std::size_t from) noexcept;

template <class Batch>
class ChunkHandOut {
 public:
  struct Verdict {
    Batch* use = nullptr;  ///< the batch whose records come next; null: none from this one
    bool end = false;      ///< with use null: the hand-out ends (else the batch is passed over)
  };
  using Vet = std::function<Verdict(Batch& taken, std::uint64_t recordsEnd)>;

  /// Reads layout's range as ChunkReadAhead does (workers threads, 0: on the caller's thread).
  ChunkHandOut(ChunkLayout layout, int workers, typename ChunkReadAhead<Batch>::Producer produce,
               std::size_t slotsPerWorker = 2, Vet vet = {})
      : vet_(std::move(vet)), recordsEnd_(layout.begin), resume_(layout.begin) {
    readAhead_ = std::make_unique<ChunkReadAhead<Batch>>(std::move(layout), workers, std::move(produce),
                                                         slotsPerWorker);
  }
  ChunkHandOut(const ChunkHandOut&) = delete;
  ChunkHandOut& operator=(const ChunkHandOut&) = delete;

  /// Whether a record is left; false once the hand-out is over.
  bool ready() {
    for (;;) {
      if (current_ && record_ < current_->count()) return true;
      if (over_) return false;
      if (current_ && current_->stopped) return end(current_->end, false);
      current_ = nullptr;
      Batch* batch = readAhead_->next();
      if (!batch) return end(recordsEnd_, true);
      if (vet_) {
        const Verdict verdict = vet_(*batch, recordsEnd_);
        if (!verdict.use) {
          if (verdict.end) return end(recordsEnd_, false);
          continue;
        }
        batch = verdict.use;
      }
      current_ = batch;
      record_ = 0;
      recordsEnd_ = batch->end;
    }
  }

  /// The batch holding the next record, its place in the batch in index; null once the hand-out
  /// is over. The batch is the caller's until the next call (it may take a record's buffers over).
  Batch* take(std::size_t& index) {
    if (!ready()) return nullptr;
    index = record_++;
    return current_;
  }

  /// Where the records handed out so far end, to a batch's precision; where the serial path goes
  /// on once the hand-out is over. For telling progress.
  std::uint64_t consumedOffset() const noexcept { return over_ ? resume_ : recordsEnd_; }
  /// Where the serial path goes on once the hand-out is over.
  std::uint64_t resumeOffset() const noexcept { return resume_; }
  /// Every batch of the range was handed out.
  bool finished() const noexcept { return finished_; }
  /// The worker threads running; 0 once over or when the chunks are read on the caller's thread.
  int workerCount() const noexcept { return readAhead_ ? readAhead_->workerCount() : 0; }

 private:
  bool end(std::uint64_t resume, bool finished) {
    over_ = true;
    finished_ = finished;
    resume_ = resume;
    current_ = nullptr;
    readAhead_.reset();
    return false;
  }

  Vet vet_;
  std::uint64_t recordsEnd_;  // where the records handed out so far end
  std::uint64_t resume_;
  bool over_ = false;
  bool finished_ = false;
  Batch* current_ = nullptr;
  std::size_t record_ = 0;
  std::unique_ptr<ChunkReadAhead<Batch>> readAhead_;  // last: stopped before the rest goes
};

}  // namespace quorl
