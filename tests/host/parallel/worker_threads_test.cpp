// The thread count a component takes from the host's grant.
#include "quorl/worker_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

using quorl::parallel::processorsOfThisProcess;
using quorl::parallel::threadsFor;
using quorl::parallel::workersFor;

TEST(WorkerThreads, AGrantIsTakenAsGivenAndZeroMeansTheProcessorsOfTheProcess) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(processorsOfThisProcess(), static_cast<unsigned>(CPU_COUNT(&set)));
  EXPECT_EQ(threadsFor(0), processorsOfThisProcess());
  for (unsigned granted : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(granted);
    EXPECT_EQ(threadsFor(granted), granted);
    EXPECT_EQ(workersFor(granted), static_cast<int>(granted) - 1);
  }
  EXPECT_EQ(workersFor(1), 0);  // the serial path
}

TEST(WorkerThreads, TheProcessorsCountedAreThoseTheProcessMayRunOnNotTheMachines) {
  // Narrowed to one processor (as taskset does), on a thread of its own so the test's other
  // threads keep theirs.
  unsigned seen = 0;
  int narrowed = -1;
  std::thread([&] {
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    narrowed = sched_setaffinity(0, sizeof one, &one);
    seen = processorsOfThisProcess();
  }).join();
  ASSERT_EQ(narrowed, 0);
  EXPECT_EQ(seen, 1u);
}
