#pragma once
// BatchHandOver: batches of work produced on worker threads and taken, in order, by one consuming
// thread (the caller's). It is what a reader uses to do the reading of what comes next while the
// caller is still busy with what came before.
//
// The contract:
//   - Batches are numbered 0 to count - 1. produce(batch, k) makes batch k whole in the Batch
//     object it is given (which may still hold an earlier batch: its buffers are for reuse). It
//     runs on a worker thread, or on the caller's thread inside next() when no worker can be had;
//     it must not throw, and it may touch only that Batch and data that does not change while the
//     hand-over lives. Something it cannot do it notes in the batch for the consumer.
//   - The caller takes batch 0, 1, 2, ... with next(), one thread only; the batch answered stays
//     the caller's, unchanged, until its next call to next() or the hand-over's end. After the last
//     batch next() answers null.
//   - The workers take turns: worker w of W makes batches w, w + W, w + 2W, ..., each into a slot
//     of its own that it reuses once the caller has moved past it, so at most slotsPerWorker
//     batches of a worker wait for the caller.
//   - Each slot, its state, the caller's place and the stop flag lie on cache lines of their own:
//     the caller and the workers do not make each other's cache lines travel between cores.
//   - When a worker thread cannot be started, or there is no memory for more than one slot, the
//     batches are made one by one on the caller's thread inside next(), with the same results;
//     when there is no memory for even one slot the constructor throws std::bad_alloc.
//   - Destroying it at any point stops the workers: each finishes the batch it is on (producers of
//     long batches may look at stopping() to end sooner) and makes no more.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "quorl/batch_slots.h"

namespace quorl::parallel {

/// The thread-handling part of BatchHandOver, apart from the type of the batches.
class HandOverCore {
 public:
  using Produce = void (*)(void* owner, std::size_t slot, std::size_t batch);
  static constexpr std::size_t kNoBatch = ~std::size_t{0};

  /// workers threads (0: none, every batch is made on the caller's thread) for count batches in
  /// slots slots, a multiple of workers. Falls back to the caller's thread when a thread cannot be
  /// started.
  HandOverCore(std::size_t count, std::size_t slots, int workers, Produce produce, void* owner);
  ~HandOverCore();
  HandOverCore(const HandOverCore&) = delete;
  HandOverCore& operator=(const HandOverCore&) = delete;

  /// Gives up the slot taken last and answers the slot holding the next batch, once it is made;
  /// kNoBatch after the last.
  std::size_t next();
  /// Whether the workers are being stopped.
  bool stopping() const noexcept { return stop_.load(std::memory_order_relaxed); }
  /// The worker threads running; 0 when the batches are made on the caller's thread.
  int workerCount() const noexcept { return workerCount_; }

 private:
  struct alignas(kCacheLine) SlotState {
    std::atomic<int> full{0};  // 1 once a worker has made its batch, 0 once the caller is done with it
  };
  void work(int worker) noexcept;
  void stopWorkers() noexcept;

  const std::size_t count_;
  const std::size_t slots_;
  const Produce produce_;
  void* const owner_;
  std::unique_ptr<SlotState[]> states_;
  std::vector<std::thread> threads_;
  int workerCount_ = 0;
  alignas(kCacheLine) std::size_t nextBatch_ = 0;  // the batch the caller takes next
  std::size_t heldSlot_ = kNoBatch;                // the slot the caller holds
  alignas(kCacheLine) std::atomic<bool> stop_{false};
};

template <class Batch>
class BatchHandOver {
 public:
  using Producer = std::function<void(Batch& batch, std::size_t index)>;

  /// count batches made by produce on workers threads (0: on the caller's thread), each worker
  /// keeping up to slotsPerWorker batches made ahead. Throws std::bad_alloc when there is no
  /// memory for one Batch; a Batch constructor that throws std::bad_alloc is taken as no memory.
  BatchHandOver(std::size_t count, int workers, Producer produce, std::size_t slotsPerWorker = 4)
      : produce_(std::move(produce)),
        slots_(clampWorkers(count, workers), slotsPerWorker),
        core_(count, slots_.size(), slots_.workers(), &BatchHandOver::call, this) {}
  BatchHandOver(const BatchHandOver&) = delete;
  BatchHandOver& operator=(const BatchHandOver&) = delete;

  /// The next batch in order, made by now; null after the last. The batch answered before is
  /// given back.
  Batch* next() {
    const std::size_t slot = core_.next();
    return slot == HandOverCore::kNoBatch ? nullptr : &slots_[slot];
  }
  bool stopping() const noexcept { return core_.stopping(); }
  int workerCount() const noexcept { return core_.workerCount(); }

 private:
  static int clampWorkers(std::size_t count, int workers) noexcept {
    if (workers <= 0 || count == 0) return 0;
    return count < static_cast<std::size_t>(workers) ? static_cast<int>(count) : workers;
  }
  static void call(void* owner, std::size_t slot, std::size_t batch) {
    auto* self = static_cast<BatchHandOver*>(owner);
    self->produce_(self->slots_[slot], batch);
  }

  Producer produce_;
  BatchSlots<Batch> slots_;
  HandOverCore core_;  // last: its workers are stopped before the slots go
};

}  // namespace quorl::parallel
