#pragma once
// BatchSlots: the batches a hand-over between the caller and its workers keeps, each on cache
// lines of its own so that the threads filling neighbouring slots do not share a line.

#include <cstddef>
#include <memory>
#include <new>

namespace quorl::parallel {

/// The size that keeps what two threads write apart.
inline constexpr std::size_t kCacheLine = 64;

template <class Batch>
class BatchSlots {
 public:
  /// slotsPerWorker slots (at least one) for each of workers workers. With no worker, or no memory
  /// for that many (a Batch constructor that throws std::bad_alloc counts as none), one slot for
  /// the caller's thread and workers() is 0; throws std::bad_alloc when there is no memory for one.
  BatchSlots(int workers, std::size_t slotsPerWorker) {
    if (workers > 0) {
      try {
        const std::size_t count = static_cast<std::size_t>(workers) * (slotsPerWorker ? slotsPerWorker : 1);
        slots_ = std::make_unique<Slot[]>(count);
        count_ = count;
        workers_ = workers;
        return;
      } catch (const std::bad_alloc&) {
        // No memory for the batches made ahead: one, on the caller's thread.
      }
    }
    slots_ = std::make_unique<Slot[]>(1);
  }

  /// The workers the slots were made for; 0 when there is one slot for the caller's thread.
  int workers() const noexcept { return workers_; }
  std::size_t size() const noexcept { return count_; }
  Batch& operator[](std::size_t slot) noexcept { return slots_[slot].batch; }

 private:
  struct alignas(kCacheLine) Slot {
    Batch batch;
  };
  std::unique_ptr<Slot[]> slots_;
  std::size_t count_ = 1;
  int workers_ = 0;
};

}  // namespace quorl::parallel
