// Batches made on workers and taken in order on the caller's thread.
#include "quorl/batch_hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

using quorl::parallel::BatchHandOver;

namespace {

struct Numbers {
  std::size_t index = ~std::size_t{0};
  std::vector<long long> values;
  std::thread::id madeOn;
};

// What batch k holds: a run of its own, of a length that varies from batch to batch.
void makeBatch(Numbers& b, std::size_t k) {
  b.index = k;
  b.values.assign(1 + k % 7, 0);
  for (std::size_t i = 0; i < b.values.size(); ++i) b.values[i] = static_cast<long long>(k * 1000 + i);
  b.madeOn = std::this_thread::get_id();
}

// Every batch in the order next() gives them, flattened.
std::vector<long long> drain(BatchHandOver<Numbers>& handOver, std::size_t count) {
  std::vector<long long> out;
  for (std::size_t k = 0; k < count; ++k) {
    Numbers* b = handOver.next();
    if (!b) {
      ADD_FAILURE() << "no batch " << k << " of " << count;
      return out;
    }
    EXPECT_EQ(b->index, k);
    out.insert(out.end(), b->values.begin(), b->values.end());
  }
  EXPECT_EQ(handOver.next(), nullptr);
  EXPECT_EQ(handOver.next(), nullptr);  // and stays at the end
  return out;
}

}  // namespace

TEST(BatchHandOver, TheCallersThreadAndAnyNumberOfWorkersGiveTheSameBatchesInOrder) {
  for (std::size_t count : {0u, 1u, 2u, 9u, 100u}) {
    BatchHandOver<Numbers> alone(count, 0, makeBatch);
    EXPECT_EQ(alone.workerCount(), 0);
    const std::vector<long long> expected = drain(alone, count);
    for (int workers : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << count << " batches, " << workers << " workers");
      // One slot per worker makes every worker wait for the caller between its batches.
      for (std::size_t slots : {1u, 4u}) {
        BatchHandOver<Numbers> handOver(count, workers, makeBatch, slots);
        EXPECT_EQ(handOver.workerCount(), count == 0 ? 0 : std::min<int>(workers, static_cast<int>(count)));
        EXPECT_EQ(drain(handOver, count), expected);
      }
    }
  }
}

TEST(BatchHandOver, BatchesAreMadeOnWorkersOrOnTheCallersThreadAsAsked) {
  const std::thread::id caller = std::this_thread::get_id();
  BatchHandOver<Numbers> threaded(8, 2, makeBatch);
  for (Numbers* b = threaded.next(); b; b = threaded.next()) EXPECT_NE(b->madeOn, caller);
  BatchHandOver<Numbers> alone(8, 0, makeBatch);
  for (Numbers* b = alone.next(); b; b = alone.next()) EXPECT_EQ(b->madeOn, caller);
}

TEST(BatchHandOver, BatchesFinishedOutOfOrderAreStillTakenInOrder) {
  // Worker 0's batches take longer, so worker 1 has its batches ready first.
  const auto slowEven = [](Numbers& b, std::size_t k) {
    if (k % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    makeBatch(b, k);
  };
  BatchHandOver<Numbers> handOver(20, 2, slowEven, 2);
  for (std::size_t k = 0; k < 20; ++k) {
    Numbers* b = handOver.next();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->index, k);
    ASSERT_EQ(b->values.size(), 1 + k % 7);
    EXPECT_EQ(b->values.back(), static_cast<long long>(k * 1000 + k % 7));
  }
  EXPECT_EQ(handOver.next(), nullptr);
}

TEST(BatchHandOver, EndingEarlyStopsWorkersThatWaitOrWork) {
  // Destroyed after none, one or some batches were taken, while workers wait for slots or are
  // busy: each finishes the batch it is on and makes no more.
  for (std::size_t taken : {0u, 1u, 5u}) {
    SCOPED_TRACE(testing::Message() << taken << " batches taken");
    std::atomic<std::size_t> made{0};
    {
      const auto counting = [&made](Numbers& b, std::size_t k) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        makeBatch(b, k);
        ++made;
      };
      BatchHandOver<Numbers> handOver(100000, 2, counting, 2);
      for (std::size_t k = 0; k < taken; ++k) ASSERT_NE(handOver.next(), nullptr);
    }
    // Two workers, two slots each, and one batch each being made when the stop came.
    EXPECT_LE(made.load(), taken + 2 * 2 + 2);
  }
}

namespace {

// A batch of which no more than batchesAllowed can be had at once.
std::atomic<int> batchesAllowed{0};
std::atomic<int> batchesLive{0};
struct Scarce {
  Scarce() {
    if (batchesLive.load() >= batchesAllowed.load()) throw std::bad_alloc();
    ++batchesLive;
  }
  ~Scarce() { --batchesLive; }
  Scarce(const Scarce&) = delete;
  std::size_t index = 0;
};

}  // namespace

TEST(BatchHandOver, WithoutMemoryForTheSlotsTheBatchesAreMadeOnTheCallersThread) {
  const std::thread::id caller = std::this_thread::get_id();
  batchesAllowed = 1;  // room for one batch, not for the eight of two workers
  std::vector<std::thread::id> madeOn;
  BatchHandOver<Scarce> handOver(
      5, 2,
      [&madeOn](Scarce& b, std::size_t k) {
        b.index = k;
        madeOn.push_back(std::this_thread::get_id());
      },
      4);
  EXPECT_EQ(handOver.workerCount(), 0);
  for (std::size_t k = 0; k < 5; ++k) {
    Scarce* b = handOver.next();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->index, k);
  }
  EXPECT_EQ(handOver.next(), nullptr);
  EXPECT_EQ(batchesLive.load(), 1);
  ASSERT_EQ(madeOn.size(), 5u);
  for (std::thread::id id : madeOn) EXPECT_EQ(id, caller);

  batchesAllowed = 1;  // taken by the hand-over above: not even one more
  EXPECT_THROW(BatchHandOver<Scarce>(5, 2, [](Scarce&, std::size_t) {}), std::bad_alloc);
}
