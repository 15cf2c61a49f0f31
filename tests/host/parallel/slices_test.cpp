// One piece of work in slices on the threads of the host's grant.
#include "quorl/slices.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using quorl::parallel::inSlices;

namespace {

// Which thread worked on each slice, and how often each slice ran.
struct Record {
  explicit Record(std::size_t slices) : runs(slices), threadOf(slices) {}
  void note(std::size_t k) {
    runs[k].fetch_add(1);
    threadOf[k] = std::this_thread::get_id();
  }
  std::set<std::thread::id> threads() const { return {threadOf.begin(), threadOf.end()}; }
  std::vector<std::atomic<int>> runs;
  std::vector<std::thread::id> threadOf;
};

}  // namespace

TEST(Slices, EverySliceRunsOnceOnNoMoreThreadsThanGranted) {
  struct Case {
    std::size_t slices;
    unsigned threads;
  };
  for (const Case c :
       {Case{0, 4}, Case{1, 8}, Case{5, 1}, Case{6, 2}, Case{6, 6}, Case{3, 16}, Case{17, 4}}) {
    SCOPED_TRACE(std::to_string(c.slices) + " slices on " + std::to_string(c.threads) + " threads");
    Record seen(c.slices);
    inSlices(c.slices, c.threads, [&](std::size_t k) { seen.note(k); });
    for (std::size_t k = 0; k < c.slices; ++k) EXPECT_EQ(seen.runs[k].load(), 1) << "slice " << k;
    if (c.slices == 0) continue;
    EXPECT_LE(seen.threads().size(), std::min<std::size_t>(c.slices, c.threads));
    EXPECT_EQ(seen.threadOf[0], std::this_thread::get_id());  // slice 0 is the caller's
    if (c.threads == 1 || c.slices == 1) {
      EXPECT_EQ(seen.threads().size(), 1u);
    }
  }
}

TEST(Slices, TheLowestFailingSlicesErrorReachesTheCallerAfterEverySliceRan) {
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    Record seen(8);
    try {
      inSlices(8, threads, [&](std::size_t k) {
        seen.note(k);
        if (k == 6) throw std::bad_alloc();
        if (k == 2) throw std::runtime_error("slice 2 failed");
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "slice 2 failed");
    }
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(seen.runs[k].load(), 1) << "slice " << k;

    // No memory is an error of its own kind, not the end of the process.
    EXPECT_THROW(inSlices(4, threads,
                          [](std::size_t k) {
                            if (k == 3) throw std::bad_alloc();
                          }),
                 std::bad_alloc);
  }
}

// In an address space with no room for a thread's stack: 0 when every slice ran once on the
// caller's thread.
int slicesWithoutRoomForAThread() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) return 2;
  std::fclose(statm);
  const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlimit limit{now + (2u << 20), now + (2u << 20)};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  Record seen(12);
  inSlices(12, 6, [&](std::size_t k) { seen.note(k); });
  for (std::size_t k = 0; k < 12; ++k)
    if (seen.runs[k].load() != 1) return 4;
  return seen.threads().size() == 1 ? 0 : 5;
}

TEST(Slices, WithoutRoomForAThreadTheCallersThreadWorksOnEverySlice) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory leaves no address space limit to set";
#endif
  EXPECT_EXIT(std::_Exit(slicesWithoutRoomForAThread()), ::testing::ExitedWithCode(0), "");
}
