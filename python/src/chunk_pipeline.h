#pragma once
// Hands the chunks the caller's thread fills to worker threads that turn them into columns. Each
// column takes the chunks in order, one at a time, but different columns take theirs at once on
// different workers, while the caller's thread goes on reading. With no workers every chunk is
// taken on the caller's thread as it is handed over, column by column, with the same results.
//
// A failure of a worker (no memory) is kept and thrown on the caller's thread by the next
// handOver() or drain(). Destroying the pipeline stops the workers after the column each is on.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "raw_chunk.h"

namespace dravelin::py {

class ChunkPipeline {
 public:
  /// take(column, cells) turns one column's cells of a chunk into that column's rows (column is
  /// what addColumn was given); it may move the cells' objects out. It runs on a worker, or on the
  /// caller's thread when workers is 0.
  using Take = std::function<void(void* column, RawColumn& cells)>;

  ChunkPipeline(int workers, Take take);
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  /// The chunk the caller fills.
  RawChunk& current() noexcept { return *current_; }
  /// A new column, number columns() - 1 of the chunks, taking them from the current one on; a null
  /// column is never taken (its cells stay with the caller).
  void addColumn(void* column);
  /// Hands the current chunk's cells over and empties it (waiting while too many are in hand);
  /// with workers, several such fills go to the workers as one chunk.
  void handOver();
  /// Hands over what the current chunk holds and waits until every column has taken every chunk.
  void drain();
  int workers() const noexcept { return static_cast<int>(threads_.size()); }

 private:
  struct Track {
    std::size_t next = 0;  // the chunk it takes next
    bool busy = false;
    void* column = nullptr;
  };
  void work(std::size_t self) noexcept;
  void publish();
  void recycleLocked();
  void rethrowLocked();
  std::size_t takersOf(const RawChunk& c) const;

  Take take_;
  std::unique_ptr<RawChunk> current_;
  // With workers: the chunk the caller's fills are appended to, until it is handed over.
  static constexpr std::size_t kFillsPerHandOver = 4;
  std::unique_ptr<RawChunk> outgoing_;
  std::size_t fills_ = 0;
  std::size_t maxInHand_ = 2;
  std::mutex m_;
  std::condition_variable work_, done_;
  std::vector<Track> tracks_;
  std::deque<std::unique_ptr<RawChunk>> inHand_;  // chunk base_ + k at k
  std::vector<std::unique_ptr<RawChunk>> free_;
  std::size_t base_ = 0, handed_ = 0;
  std::size_t workerCount_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace dravelin::py
