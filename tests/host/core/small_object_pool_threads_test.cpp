// The small object pool and the live object count across threads: objects made on one thread and
// released on another, and threads that end while blocks of theirs are still in use (also run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "quorl/object.h"
#include "quorl/value.h"

namespace {

using quorl::CountedObject;
using quorl::Ptr;

TEST(SmallObjectPoolThreads, ObjectsMadeOnWorkersAreReleasedElsewhereAndCountedOnce) {
  const long long before = CountedObject::liveObjects();
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<Ptr<quorl::Value>>> made(kThreads);
  {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.emplace_back([&made, t] {
        for (int i = 0; i < kEach; ++i) made[t].push_back(quorl::make<quorl::IntegerValue>(t * kEach + i));
        // Half of them go on the thread that made them, while the others are still in use.
        made[t].resize(kEach / 2);
      });
    for (auto& w : workers) w.join();  // the threads end with blocks of theirs alive
  }
  EXPECT_EQ(CountedObject::liveObjects(), before + kThreads * kEach / 2);
  // The rest go on other threads than the ones that made them, and new ones take their memory.
  {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.emplace_back([&made, t] {
        std::vector<Ptr<quorl::Value>> mine = std::move(made[(t + 1) % kThreads]);
        for (int i = 0; i < kEach / 2; ++i) {
          EXPECT_EQ(mine[i]->getString(), quorl::IntegerValue(((t + 1) % kThreads) * kEach + i).getString());
          mine[i] = quorl::make<quorl::IntegerValue>(i);
        }
      });
    for (auto& w : workers) w.join();
  }
  EXPECT_EQ(CountedObject::liveObjects(), before);
}

}  // namespace
