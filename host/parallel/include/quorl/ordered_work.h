#pragma once
// OrderedWork: batches the caller fills one after another, each worked on by a worker thread and
// taken back by the caller in the order it filled them. It is what a component uses to do the
// costly part of handling what the caller gives it (encoding records it is to store, say) while
// the caller goes on gathering the next.
//
// The contract:
//   - The caller (one thread) fills current(), then submit() hands it to a worker; take() answers
//     the batches worked on, oldest first. A batch answered by take() stays the caller's,
//     unchanged, until its next call to any of these; then its slot is filled anew.
//   - work(batch) runs on a worker thread, or on the caller's inside submit() when no worker can be
//     had; it must not throw, and it may touch only that batch and data that does not change while
//     the batches are out. Something it cannot do it notes in the batch for the caller.
//   - The workers take turns: worker w of W works on batches w, w + W, w + 2W, ..., each in a slot
//     of its own, so at most slotsPerWorker batches of a worker are out at once. When every slot
//     is out, take(false) answers the oldest (waiting for it) so that current() has a slot free.
//   - Destroying it stops the workers; batches still out are dropped (take(true) until it answers
//     null first keeps them).

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "quorl/batch_hand_over.h"

namespace quorl::parallel {

/// The thread-handling part of OrderedWork, apart from the type of the batches.
class OrderedWorkCore {
 public:
  using Work = void (*)(void* owner, std::size_t slot);
  static constexpr std::size_t kNoSlot = ~std::size_t{0};

  /// workers threads (0: none, every batch is worked on inside submit) over slots slots, a
  /// multiple of workers. Falls back to the caller's thread when a thread cannot be started.
  OrderedWorkCore(std::size_t slots, int workers, Work work, void* owner);
  ~OrderedWorkCore();
  OrderedWorkCore(const OrderedWorkCore&) = delete;
  OrderedWorkCore& operator=(const OrderedWorkCore&) = delete;

  /// The slot of the batch to fill next; its earlier batch has been taken back.
  std::size_t current();
  /// Hands the current batch over to its worker.
  void submit();
  /// Gives up the slot taken last, then answers the slot of the oldest batch out once it is worked
  /// on: always when wait is set, else only when no slot is free for the next batch; kNoSlot when
  /// there is none to answer.
  std::size_t take(bool wait);
  /// Batches submitted and not yet taken back.
  std::size_t outstanding() const noexcept { return nextFill_ - nextTake_; }
  int workerCount() const noexcept { return workerCount_; }

 private:
  enum : int { kFree = 0, kSubmitted = 1, kDone = 2, kStopped = 3 };
  struct alignas(kCacheLine) SlotState {
    std::atomic<int> state{kFree};
  };
  void run(int worker) noexcept;
  void stopWorkers() noexcept;
  void release() noexcept;

  const std::size_t slots_;
  const Work work_;
  void* const owner_;
  std::unique_ptr<SlotState[]> states_;
  std::vector<std::thread> threads_;
  int workerCount_ = 0;
  alignas(kCacheLine) std::size_t nextFill_ = 0;  // the batch the caller fills next
  std::size_t nextTake_ = 0;                      // the oldest batch not yet taken back
  std::size_t heldSlot_ = kNoSlot;
  alignas(kCacheLine) std::atomic<bool> stop_{false};
};

template <class Batch>
class OrderedWork {
 public:
  using Worker = std::function<void(Batch& batch)>;

  /// Batches worked on by work on workers threads (0: on the caller's thread inside submit), each
  /// worker holding up to slotsPerWorker batches. Throws std::bad_alloc when there is no memory
  /// for one Batch; with no memory for more, one is worked on at a time on the caller's thread.
  OrderedWork(int workers, Worker work, std::size_t slotsPerWorker = 2)
      : work_(std::move(work)),
        slots_(workers, slotsPerWorker),
        core_(slots_.size(), slots_.workers(), &OrderedWork::call, this) {}
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  /// The batch to fill; take(false) must have answered null since the last submit.
  Batch& current() { return slots_[core_.current()]; }
  void submit() { core_.submit(); }
  /// The oldest batch worked on (see OrderedWorkCore::take); null when there is none to answer.
  Batch* take(bool wait) {
    const std::size_t slot = core_.take(wait);
    return slot == OrderedWorkCore::kNoSlot ? nullptr : &slots_[slot];
  }
  std::size_t outstanding() const noexcept { return core_.outstanding(); }
  int workerCount() const noexcept { return core_.workerCount(); }

 private:
  static void call(void* owner, std::size_t slot) {
    auto* self = static_cast<OrderedWork*>(owner);
    self->work_(self->slots_[slot]);
  }

  Worker work_;
  BatchSlots<Batch> slots_;
  OrderedWorkCore core_;  // last: its workers are stopped before the slots go
};

}  // namespace quorl::parallel
