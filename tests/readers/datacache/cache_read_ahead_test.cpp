// Replaying a compact cache with its records read ahead on worker threads.
#include "readers/datacache/cache_read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/caches/record_test_support.h"

using namespace quorl;
using namespace quorl::coding;
using kex::datacache::CacheReadAhead;

using cache_test::compactCache;
using cache_test::describe;
using cache_test::recordOf;

TEST(CacheReadAhead, FillsEveryCommonRecordOnTheCallersThreadOrWithWorkers) {
  // Records of several batches; every ninth holds two values in a property and every thirteenth
  // a text too long for the common form, which the caller is left to read itself.
  constexpr int kCount = 5000;
  const auto common = [](int i) { return i % 9 != 0 && i % 13 != 0; };
  std::vector<Ptr<CDataRecord>> written;
  auto c = compactCache();
  for (int i = 0; i < kCount; ++i) {
    std::vector<Ptr<Value>> ratio = {make<DoubleValue>(i / 4.0)};
    if (i % 9 == 0) ratio.push_back(make<DoubleValue>(-i));
    const std::string name = i % 13 == 0 ? std::string(80, 'n') : "row " + std::to_string(i * 37 % 1000);
    written.push_back(recordOf({{"Name", {make<StringValue>(fromUtf8(name))}},
                                {"Count", {make<IntegerValue>(static_cast<long long>(i) * 1000003)}},
                                {"Ratio", ratio}}));
    writeRecord(*c, written.back().get());
    c->SaveRecord();
  }
  for (int workers : {0, 1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    const int first = 7, last = kCount - 2;
    CacheReadAhead ahead(*c, first, last, workers);
    Ptr<iDataRecord> back = CDataRecord::newInstance(true);
    int wrong = 0;
    for (int i = first; i <= last; ++i) {
      back->getProperties()->clearProperties();
      const bool filled = ahead.fill(i, *back);
      if (filled != common(i) || (filled && describe(*back) != describe(*written[i]))) {
        if (++wrong <= 3)
          ADD_FAILURE() << "record " << i << (filled ? ": " + describe(*back) : ": not filled");
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(ahead.fill(last + 1, *back));  // past the run
  }
  // Asked out of order, it leaves the record to the caller and still gives the next in order.
  CacheReadAhead ahead(*c, 1, kCount - 1, 2);
  Ptr<iDataRecord> back = CDataRecord::newInstance(true);
  EXPECT_FALSE(ahead.fill(5, *back));
  ASSERT_TRUE(ahead.fill(1, *back));
  EXPECT_EQ(describe(*back), describe(*written[1]));
}
