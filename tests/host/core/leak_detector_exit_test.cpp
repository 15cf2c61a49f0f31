// Leak detectors that are statics of a program or library: one still holding live instances is
// destroyed at exit, possibly after the process-wide counts, and must not touch them then.

#include <gtest/gtest.h>

#include <cstdlib>

#include "quorl/leak_detector.h"

namespace {

quorl::LeakDetector& staticDetector() {
  static quorl::LeakDetector detector("ExitTest", false);
  return detector;
}

}  // namespace

TEST(LeakDetectorDeathTest, StaticDetectorWithLiveInstancesIsDestroyedCleanlyAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The detector is made before the counts are first used, so it is destroyed after them.
        static int instance = 0;
        staticDetector().Add(&instance, nullptr);
        std::exit(quorl::LeakDetector::liveCount("ExitTest") == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
