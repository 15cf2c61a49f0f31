/*
 * Passes batches through a ring of slots: the caller fills the slot from current(), submit() has
 * it worked on, and take() hands slots back in submission order, whichever worker finishes first.
 * Batch numbers keep counting up and map to slots by remainder, while a slot's atomic state passes
 * it between caller and worker. The calling side belongs to one thread, since its counters and
 * heldSlot_ change without a lock.
 */
#include "quorl/ordered_work.h"

namespace quorl::parallel {

OrderedWorkCore::OrderedWorkCore(std::size_t slots, int workers, Work work, void* owner)
    : slots_(slots ? slots : 1), work_(work), owner_(owner), states_(std::make_unique<SlotState[]>(slots_)) {
  // With 6 slots and 4 workers, batches 0 and 6 would put workers 0 and 2 on slot 0; such counts
  // get no threads, and submit() does the work itself.
  if (workers <= 0 || slots_ % static_cast<std::size_t>(workers) != 0) return;
  workerCount_ = workers;
  try {
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { run(w); });
  } catch (...) {
    // No thread: the batches are worked on by the caller. Nothing was submitted yet.
    stopWorkers();
    workerCount_ = 0;
    stop_.store(false);
    for (std::size_t s = 0; s < slots_; ++s) states_[s].state.store(kFree);
  }
}

OrderedWorkCore::~OrderedWorkCore() { stopWorkers(); }

void OrderedWorkCore::stopWorkers() noexcept {
  stop_.store(true);
  // A worker waiting for its slot sees it change and then the stop.
  for (std::size_t s = 0; s < slots_; ++s) {
    states_[s].state.store(kStopped);
    states_[s].state.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void OrderedWorkCore::run(int worker) noexcept {
  const auto step = static_cast<std::size_t>(workerCount_);
  for (std::size_t batch = static_cast<std::size_t>(worker);; batch += step) {
    // The slot count is a multiple of the workers, so a slot is only ever this worker's.
    SlotState& slot = states_[batch % slots_];
    for (int s = slot.state.load(std::memory_order_acquire); s != kSubmitted;
         s = slot.state.load(std::memory_order_acquire)) {
      if (stop_.load()) return;
      slot.state.wait(s, std::memory_order_acquire);
    }
    if (stop_.load()) return;
    work_(owner_, batch % slots_);
    slot.state.store(kDone, std::memory_order_release);
    slot.state.notify_all();
  }
}

void OrderedWorkCore::release() noexcept {
  if (heldSlot_ == kNoSlot) return;
  // Relaxed is enough: no worker acts on kFree, and the release store in submit() publishes the
  // refilled slot.
  states_[heldSlot_].state.store(kFree, std::memory_order_relaxed);
  heldSlot_ = kNoSlot;
}

std::size_t OrderedWorkCore::current() {
  release();
  return nextFill_ % slots_;
}

void OrderedWorkCore::submit() {
  release();
  const std::size_t slot = nextFill_++ % slots_;
  if (workerCount_ == 0) {
    work_(owner_, slot);
    states_[slot].state.store(kDone, std::memory_order_relaxed);
    return;
  }
  states_[slot].state.store(kSubmitted, std::memory_order_release);
  states_[slot].state.notify_all();
}

std::size_t OrderedWorkCore::take(bool wait) {
  release();
  if (nextTake_ == nextFill_) return kNoSlot;
  // Without wait, a batch is handed out only when the ring is full: with 4 slots, after four
  // submits. The caller must take one then, because current() does not check that the next slot is
  // free.
  if (!wait && nextFill_ - nextTake_ < slots_) return kNoSlot;
  const std::size_t slot = nextTake_++ % slots_;
  SlotState& state = states_[slot];
  for (int s = state.state.load(std::memory_order_acquire); s != kDone;
       s = state.state.load(std::memory_order_acquire))
    state.state.wait(s, std::memory_order_acquire);
  heldSlot_ = slot;
  return slot;
}

}  // namespace quorl::parallel
