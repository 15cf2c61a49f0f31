#pragma once
// ChunkReadAhead: a byte range of a plain (seekable, uncompressed) file cut into chunks, each chunk
// read and turned into a batch of records on a worker thread by the reader's producer, and the
// batches taken in the file's order by the caller's thread. It stands on
// quorl::parallel::BatchHandOver: workers take turns, slots lie on cache lines of their own, and
// everything falls back to the caller's thread when no thread or memory can be had.
//
// The contract:
//   - Chunk k of the range [begin, end) covers [begin + k * chunkBytes, begin + (k + 1) *
//     chunkBytes), the last one ending at end. The producer is given the chunk's bytes followed by
//     up to lookAhead bytes of what comes after it (never past end), so that it can finish a
//     record that starts in its chunk or look at what follows the chunk's last record. The bytes
//     are read with pread into a buffer of the batch's slot, reused from batch to batch.
//   - The range is taken as it was when the read-ahead was made. A file found shorter gives the
//     chunks at its end fewer bytes (ChunkBytes::own and the look-ahead shrink), never an error.
//   - The producer makes batch k whole in the Batch it is given (which may still hold an earlier
//     batch: its buffers are for reuse). It runs on a worker, or on the caller's thread inside
//     next(); it may touch only that Batch and data that does not change while the read-ahead
//     lives.
//   - The caller takes the batches in order with next(), one thread only; the batch and the chunk
//     bytes it points into stay unchanged until the next call to next() or the read-ahead's end.
//     After the last batch next() answers null.
//   - Faults surface in order, after everything before them: a chunk that cannot be read makes
//     next() throw, when the caller reaches its batch, the quorl::Exception a serial read of the
//     file gives ("Cannot read source file '<path>': <reason>"); an exception thrown by the
//     producer (std::bad_alloc, say) is stored with its batch and thrown by next() there. A
//     producer that finds a fault in its records after some good ones notes it in its Batch
//     instead, for the caller to raise after handing out the good ones. A producer that meets
//     something only the serial path handles (a record running past the look-ahead, the end of
//     the data) notes where it stopped, and the caller carries on serially from there.
//   - Memory: workers * slotsPerWorker slots (one when there is no worker), each with a buffer of
//     chunkBytes + lookAhead bytes and one Batch; nothing else grows with the range.
//   - Destroying it at any point stops the workers (each finishes the chunk it is on, producers of
//     long chunks may look at stopping()); the file descriptor must stay open until then.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "quorl/base_string.h"
#include "quorl/batch_hand_over.h"

namespace quorl {

/// Where a read-ahead reads: the file, the range and the cut.
struct ChunkLayout {
  int fd = -1;   ///< an open regular file, read with pread only
  WString path;  ///< the file's name, for messages
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::size_t chunkBytes = 1 << 20;  ///< at least 1
  std::size_t lookAhead = 0;

  /// The layout of fd's bytes begin..end (none when end is before begin) in chunks of chunkBytes
  /// (at least 1), each read with lookAhead bytes of what follows it.
  static ChunkLayout ofRange(int fd, const WString& path, std::uint64_t begin, std::uint64_t end,
                             std::size_t chunkBytes, std::size_t lookAhead) {
    ChunkLayout layout;
    layout.fd = fd;
    layout.path = path;
    layout.begin = begin;
    layout.end = end > begin ? end : begin;
    layout.chunkBytes = chunkBytes ? chunkBytes : 1;
    layout.lookAhead = lookAhead;
    return layout;
  }

  /// The number of chunks of the range.
  std::size_t chunkCount() const noexcept {
    if (end <= begin) return 0;
    const std::size_t step = chunkBytes ? chunkBytes : 1;
    return static_cast<std::size_t>((end - begin + step - 1) / step);
  }
};

/// What a producer is given: chunk `index`, whose first byte lies at file offset `offset`.
struct ChunkBytes {
  std::size_t index = 0;
  std::uint64_t offset = 0;
  /// The chunk's own bytes, then up to lookAhead bytes of what follows it.
  std::string_view bytes;
  /// How many of bytes are the chunk's own.
  std::size_t own = 0;
  /// Whether bytes reaches the end of the range (the look-ahead is not cut short by the layout).
  bool reachesEnd = false;
};

namespace detail {
/// Reads the chunk into buffer (resized to fit): answers 0, or the errno of a failed read.
int readChunk(const ChunkLayout& layout, std::size_t index, std::vector<char>& buffer, ChunkBytes& chunk);
/// Throws the serial path's exception for a read that failed with err.
[[noreturn]] void throwReadError(const WString& path, int err);
}  // namespace detail

template <class Batch>
class ChunkReadAhead {
 public:
  using Producer = std::function<void(Batch& batch, const ChunkBytes& chunk)>;

  /// Reads layout's range on `workers` threads (0: on the caller's thread inside next()), each
  /// worker keeping up to slotsPerWorker batches made ahead. Throws std::bad_alloc when there is
  /// no memory for one batch.
  ChunkReadAhead(ChunkLayout layout, int workers, Producer produce, std::size_t slotsPerWorker = 2)
      : layout_(std::move(layout)),
        produce_(std::move(produce)),
        handOver_(
            layout_.chunkCount(), workers, [this](Item& item, std::size_t k) { make(item, k); },
            slotsPerWorker) {}
  ChunkReadAhead(const ChunkReadAhead&) = delete;
  ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

  /// The next batch in the file's order; null after the last. Throws the fault of its chunk (see
  /// above) instead.
  Batch* next() {
    Item* item = handOver_.next();
    if (!item) return nullptr;
    if (item->readError) detail::throwReadError(layout_.path, item->readError);
    if (item->fault) std::rethrow_exception(std::exchange(item->fault, nullptr));
    return &item->batch;
  }

  std::size_t chunkCount() const noexcept { return layout_.chunkCount(); }
  const ChunkLayout& layout() const noexcept { return layout_; }
  /// The worker threads running; 0 when the chunks are read on the caller's thread.
  int workerCount() const noexcept { return handOver_.workerCount(); }
  bool stopping() const noexcept { return handOver_.stopping(); }

 private:
  struct Item {
    std::vector<char> bytes;
    int readError = 0;
    std::exception_ptr fault;
    Batch batch;
  };

  void make(Item& item, std::size_t k) noexcept {
    item.readError = 0;
    item.fault = nullptr;
    try {
      ChunkBytes chunk;
      item.readError = detail::readChunk(layout_, k, item.bytes, chunk);
      if (item.readError == 0) produce_(item.batch, chunk);
    } catch (...) {
      item.fault = std::current_exception();
    }
  }

  const ChunkLayout layout_;
  Producer produce_;
  parallel::BatchHandOver<Item> handOver_;  // last: its workers are stopped before the rest goes
};

}  // namespace quorl
