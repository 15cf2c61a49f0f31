#pragma once
// Decodes a member's observations on worker threads, ahead of the caller: the observations of a
// plain file are fixed-length, so the data is cut into chunks of whole observations
// (quorl::ChunkReadAhead), each decoded into cells on a worker, and the cells handed out one
// observation at a time in the file's order. Each worker applies the test of the serial path to
// every observation; at the first one the serial path would not simply decode (the next member's
// header, the padding at the end, an observation cut short by the end of the file) it stops, and
// so does the read-ahead, telling where the serial path is to carry on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quorl/batch_slots.h"
#include "quorl/chunk_read_ahead.h"
#include "readers/xpt/xpt_ready_cell.h"
#include "xpt_cell.h"
#include "xpt_observation_decoder.h"

namespace kex {

class XptObservationReadAhead {
 public:
  /// Remaining observation bytes below which the serial path is as fast.
  static constexpr std::uint64_t kSmallestRange = std::uint64_t{4} << 20;
  /// The fewest workers that pay: one worker decoding while the caller's thread stores the values
  /// is no faster than the serial path, which is kept for two threads (a machine of two cores).
  static constexpr int kFewestWorkers = 2;
  /// The most workers that pay: the caller's thread, storing every value, keeps up with no more;
  /// further ones would only compete for the processors with it.
  static constexpr int kMostWorkers = 7;
  /// What the batches in flight may hold at most, bytes and cells together.
  static constexpr std::size_t kMemoryBudget = std::size_t{64} << 20;

  /// What decides when and how the read-ahead cuts: a real file's values unless tests make the
  /// chunks small to put their edges where they want them.
  struct Tuning {
    std::uint64_t smallestRange = kSmallestRange;
    std::size_t observationsPerChunk = 0;  ///< 0: observationsPerChunk() decides
  };
  static Tuning& tuning() noexcept;
  /// Read-aheads made so far in this process, for tests to see that one was.
  static std::atomic<unsigned>& started() noexcept;

  /// The observations per chunk for observations of `length` bytes, `textBytes` of them in
  /// character variables, and `variables` cells with
  /// `workers` workers, keeping the batches in flight within kMemoryBudget; 0 when one
  /// observation is too large to read ahead at all.
  static std::size_t observationsPerChunk(std::size_t length, std::size_t textBytes, std::size_t variables,
                                          int workers) noexcept;

  /// Reads the observations decoded by `decoder` (copied) from file offset `begin`, up to `end`,
  /// from fd (named path in messages), which stays open meanwhile; `perChunk` observations a chunk
  /// on `workers` threads (0: on the caller's thread).
  XptObservationReadAhead(int fd, const quorl::WString& path, const xpt::XptObservationDecoder& decoder,
                          std::uint64_t begin, std::uint64_t end, std::size_t perChunk, int workers);

  /// An observation handed out: valid until the next call of next().
  struct Observation {
    const XptReadyCell* cells = nullptr;  ///< one per variable, as XptPropertyWriter::readyCell makes them
    const quorl::wchar* wide = nullptr;   ///< the UTF-16 form of the observation's texts, one after another
  };
  /// The next observation; false once the read-ahead has stopped, and then always. Throws the
  /// serial path's exception for a chunk that cannot be read, after the observations before it.
  bool next(Observation& observation) {
    // Within a batch: two pointers; the rest when a batch is used up.
    if (batch_ && position_ < batch_->count) {
      ++handedOut_;
      observation.cells = batch_->cells.data() + position_ * width_;
      observation.wide = batch_->wide.data() + position_ * textUnits_;
      ++position_;
      return true;
    }
    return nextBatch(observation);
  }

  /// Once next() has answered null: where the serial path carries on (bytes from the start of the
  /// file) and how many observations were handed out before.
  std::uint64_t resumeOffset() const noexcept { return resumeOffset_; }
  std::uint64_t observationsHandedOut() const noexcept { return handedOut_; }
  int workerCount() const noexcept { return readAhead_->workerCount(); }

 private:
  struct Batch {
    std::vector<XptReadyCell> cells;  // count observations of the member's variable count each
    std::vector<quorl::wchar> wide;   // count observations of textUnits_ units: their texts' bytes
    std::size_t count = 0;
    bool stopped = false;          // an observation the serial path is to look at ends the batch
    std::uint64_t stopOffset = 0;  // where it starts
  };
  void decode(Batch& batch, const quorl::ChunkBytes& chunk) const;
  bool nextBatch(Observation& observation);

  const xpt::XptObservationDecoder decoder_;
  const double epoch1960_;
  const std::size_t length_;
  const std::size_t width_;  // cells per observation
  // Where each character variable's field starts among an observation's UTF-16 texts, and how
  // many units they take together: only texts are widened, and only they go to the caller.
  std::vector<std::size_t> textAt_;
  std::size_t textUnits_ = 0;
  const std::uint64_t end_;
  // What the caller's thread changes per observation, on a cache line of its own: the workers
  // read the fields above for every observation they decode, and a line that both share would
  // move between the cores at every observation handed out.
  alignas(quorl::parallel::kCacheLine) Batch* batch_ = nullptr;
  std::size_t position_ = 0;  // the next observation of batch_
  bool done_ = false;
  std::uint64_t resumeOffset_ = 0;
  std::uint64_t handedOut_ = 0;
  std::unique_ptr<quorl::ChunkReadAhead<Batch>> readAhead_;  // last: stopped before the rest goes
};

}  // namespace kex
