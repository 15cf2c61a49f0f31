#pragma once
// inSlices: one piece of work cut into slices, worked on at once by the caller's thread and threads
// started for the call, and finished before it returns.
//
// The contract:
//   - work(k) runs once for every slice k of [0, slices), on at most `threads` threads at once
//     (the caller's among them): thread t works on slices t, t + threads, t + 2 * threads, ...
//   - threads is the host's grant as quorl::parallel::threadsFor answers it; 1 (or a single
//     slice) runs every slice on the caller's thread, in order, and starts no thread.
//   - A thread that cannot be started (no memory, no thread left to the process) costs nothing
//     but time: its slices are worked on by the caller's thread.
//   - A slice that throws does not stop the others; once every slice has ended, the failure of
//     the lowest slice that failed is thrown again on the caller's thread, std::bad_alloc
//     included.

#include <cstddef>
#include <utility>

namespace quorl::parallel {

/// The part of inSlices apart from the type of the work.
void inSlicesCore(std::size_t slices, unsigned threads, void (*work)(void* context, std::size_t slice),
                  void* context);

template <class Work>
void inSlices(std::size_t slices, unsigned threads, Work&& work) {
  inSlicesCore(
      slices, threads, [](void* context, std::size_t slice) { (*static_cast<Work*>(context))(slice); },
      const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace quorl::parallel
