// Ends every test binary with a check that no host object is left alive: counted objects (values,
// properties, records, contexts) and components under their leak names. Linked into each test
// binary, so it runs after the tests a run selected (one per CTest test).

#include <gtest/gtest.h>

#include "quorl/leak_detector.h"
#include "quorl/object.h"

namespace {

class LiveObjectCheck final : public testing::Environment {
 public:
  void SetUp() override {
    // Objects alive before the first test (statics of the code under test) are not leaks.
    objectsAtStart_ = quorl::CountedObject::liveObjects();
    componentsAtStart_ = quorl::LeakDetector::totalLive();
  }
  void TearDown() override {
    const long long objects = quorl::CountedObject::liveObjects() - objectsAtStart_;
    const long long components = quorl::LeakDetector::totalLive() - componentsAtStart_;
    EXPECT_EQ(objects, 0) << objects << " host object(s) left alive at the end of the test binary";
    EXPECT_EQ(components, 0) << components << " component(s) left alive at the end of the test binary";
  }

 private:
  long long objectsAtStart_ = 0, componentsAtStart_ = 0;
};

const testing::Environment* const kCheck = testing::AddGlobalTestEnvironment(new LiveObjectCheck);

}  // namespace
