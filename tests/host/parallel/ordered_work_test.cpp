// Batches the caller fills, worked on by workers and taken back in the order they were filled.
#include "quorl/ordered_work.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using quorl::parallel::OrderedWork;

namespace {

struct Squares {
  std::vector<long long> in;
  std::vector<long long> out;
  std::thread::id workedOn;
};

void square(Squares& b) {
  b.out.clear();
  for (long long v : b.in) b.out.push_back(v * v);
  b.workedOn = std::this_thread::get_id();
}

// Fills batches of varying length with 0, 1, 2, ... up to count numbers; answers every result in
// the order take gave them, and the threads they were worked on.
std::vector<long long> run(OrderedWork<Squares>& work, long long count,
                           std::vector<std::thread::id>& threads) {
  std::vector<long long> results;
  const auto keep = [&](Squares* done) {
    results.insert(results.end(), done->out.begin(), done->out.end());
    threads.push_back(done->workedOn);
  };
  long long next = 0;
  for (std::size_t batch = 0; next < count; ++batch) {
    Squares& b = work.current();
    b.in.clear();
    for (std::size_t k = 0; k <= batch % 5 && next < count; ++k) b.in.push_back(next++);
    work.submit();
    while (Squares* done = work.take(false)) keep(done);
  }
  while (Squares* done = work.take(true)) keep(done);
  return results;
}

TEST(OrderedWorkTest, GivesEveryBatchBackInTheOrderItWasFilled) {
  constexpr long long kCount = 5000;
  std::vector<long long> expected;
  for (long long v = 0; v < kCount; ++v) expected.push_back(v * v);
  for (const int workers : {0, 1, 3, 8})
    for (const std::size_t slotsPerWorker : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", slots " + std::to_string(slotsPerWorker));
      OrderedWork<Squares> work(workers, square, slotsPerWorker);
      EXPECT_EQ(work.workerCount(), workers);
      std::vector<std::thread::id> threads;
      EXPECT_EQ(run(work, kCount, threads), expected);
      EXPECT_EQ(work.outstanding(), 0u);
      for (const std::thread::id id : threads)
        EXPECT_EQ(id == std::this_thread::get_id(), workers == 0) << "worked on the wrong thread";
    }
}

TEST(OrderedWorkTest, StopsWithBatchesStillOut) {
  OrderedWork<Squares> work(4, square);
  for (int i = 0; i < 3; ++i) {
    work.current().in = {i};
    work.submit();
  }
  EXPECT_EQ(work.outstanding(), 3u);
  // Destroyed here with the batches out: the workers stop without their results being taken.
}

}  // namespace
