#include "quorl/worker_threads.h"

#include <sched.h>

#include <thread>

namespace quorl::parallel {

unsigned processorsOfThisProcess() noexcept {
  // A fixed set is enough for the usual machine; larger ones are asked with a set of their size.
  cpu_set_t fixed;
  CPU_ZERO(&fixed);
  if (sched_getaffinity(0, sizeof fixed, &fixed) == 0) {
    const int count = CPU_COUNT(&fixed);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
  }
  for (int size = 2 * CPU_SETSIZE; size <= (1 << 16); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<unsigned>(count) : 1u;
    }
    CPU_FREE(set);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1u;
}

unsigned threadsFor(unsigned granted) noexcept { return granted > 0 ? granted : processorsOfThisProcess(); }

}  // namespace quorl::parallel
