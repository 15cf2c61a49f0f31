#include "quorl/batch_hand_over.h"

#include <system_error>

namespace quorl::parallel {

HandOverCore::HandOverCore(std::size_t count, std::size_t slots, int workers, Produce produce, void* owner)
    : count_(count),
      slots_(slots ? slots : 1),
      produce_(produce),
      owner_(owner),
      states_(std::make_unique<SlotState[]>(slots_)) {
  if (workers <= 0 || count == 0 || slots_ % static_cast<std::size_t>(workers) != 0) return;
  workerCount_ = workers;
  try {
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { work(w); });
  } catch (...) {
    // No thread (std::system_error) or no room to keep one: the batches are made on the
    // caller's thread. What the started workers made is made again there.
    stopWorkers();
    workerCount_ = 0;
    stop_.store(false);
    for (std::size_t s = 0; s < slots_; ++s) states_[s].full.store(0);
  }
}

HandOverCore::~HandOverCore() { stopWorkers(); }

void HandOverCore::stopWorkers() noexcept {
  stop_.store(true);
  // A worker waiting for its slot to come free is woken to see the stop.
  for (std::size_t s = 0; s < slots_; ++s) {
    states_[s].full.store(0);
    states_[s].full.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void HandOverCore::work(int worker) noexcept {
  const auto step = static_cast<std::size_t>(workerCount_);
  for (std::size_t batch = static_cast<std::size_t>(worker); batch < count_; batch += step) {
    // The slot count is a multiple of the workers, so a slot is only ever this worker's.
    SlotState& state = states_[batch % slots_];
    state.full.wait(1);  // until the caller is done with the batch it held
    if (stop_.load()) return;
    produce_(owner_, batch % slots_, batch);
    state.full.store(1, std::memory_order_release);
    state.full.notify_one();
  }
}

std::size_t HandOverCore::next() {
  if (heldSlot_ != kNoBatch) {
    if (workerCount_ > 0) {
      // The slot is done with: its worker may make its next batch in it.
      states_[heldSlot_].full.store(0, std::memory_order_release);
      states_[heldSlot_].full.notify_one();
    }
    heldSlot_ = kNoBatch;
  }
  if (nextBatch_ >= count_) return kNoBatch;
  const std::size_t batch = nextBatch_++;
  if (workerCount_ == 0) {
    produce_(owner_, 0, batch);
    heldSlot_ = 0;
    return 0;
  }
  const std::size_t slot = batch % slots_;
  SlotState& state = states_[slot];
  while (state.full.load(std::memory_order_acquire) == 0) state.full.wait(0, std::memory_order_acquire);
  heldSlot_ = slot;
  return slot;
}

}  // namespace quorl::parallel
