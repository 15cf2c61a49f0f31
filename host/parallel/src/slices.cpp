#include "quorl/slices.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace quorl::parallel {

namespace {

struct SliceRun {
  std::size_t slices;
  std::size_t threads;
  void (*work)(void*, std::size_t);
  void* context;
  std::exception_ptr* failures;  // one per slice

  // The slices of thread t, each failure kept for the caller.
  void runThread(std::size_t t) const noexcept {
    for (std::size_t k = t; k < slices; k += threads) {
      try {
        work(context, k);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  }
};

}  // namespace

void inSlicesCore(std::size_t slices, unsigned threads, void (*work)(void*, std::size_t), void* context) {
  if (slices == 0) return;
  const std::size_t used = std::max<std::size_t>(1, std::min<std::size_t>(slices, threads));
  if (used == 1) {
    std::exception_ptr first;
    for (std::size_t k = 0; k < slices; ++k) {
      try {
        work(context, k);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
    return;
  }
  // Made before any thread starts: without room for it nothing has run yet, and the caller learns
  // of the shortage as of any other.
  std::unique_ptr<std::exception_ptr[]> failures(new std::exception_ptr[slices]);
  const SliceRun run{slices, used, work, context, failures.get()};
  std::vector<std::thread> started;
  std::size_t next = 1;  // thread 0 is the caller's
  try {
    started.reserve(used - 1);
    for (; next < used; ++next) started.emplace_back([&run, t = next] { run.runThread(t); });
  } catch (...) {
    // No more threads: the threads not started have their slices worked on here.
  }
  for (std::size_t t = next; t < used; ++t) run.runThread(t);
  run.runThread(0);
  for (std::thread& thread : started) thread.join();
  for (std::size_t k = 0; k < slices; ++k)
    if (failures[k]) std::rethrow_exception(failures[k]);
}

}  // namespace quorl::parallel
