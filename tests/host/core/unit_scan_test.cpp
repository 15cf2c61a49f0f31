// The eight-at-a-time scans agree with plain loops at every length and position.
#include "quorl/unit_scan.h"

#include <gtest/gtest.h>

#include <vector>

using quorl::wchar;
namespace scan = quorl::scan;

TEST(UnitScan, FindAndHoldAgreeWithALoopAtEveryLengthAndPlace) {
  for (std::size_t n = 0; n <= 35; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {  // at == n: not present
      SCOPED_TRACE(testing::Message() << "length " << n << ", needle at " << at);
      // Units past the end hold the needle too: a scan must not look at them.
      std::vector<wchar> units(n + 8, 'x');
      for (std::size_t k = n; k < units.size(); ++k) units[k] = ';';
      if (at < n) units[at] = ';';
      if (at + 3 < n) units[at + 3] = ';';  // a second one after the first
      const wchar* end = units.data() + n;
      EXPECT_EQ(scan::findUnit(units.data(), end, ';') - units.data(), static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(scan::holdsUnit(units.data(), end, ';'), at < n);
    }
  }
}

TEST(UnitScan, MasksHaveOneBitPerUnit) {
  const wchar units[8] = {'a', '"', 'a', ',', ',', 'b', '"', ','};
  EXPECT_EQ(scan::matchEight(units, ','), 0b10011000u);
  unsigned commas, quotes;
  scan::matchEightOfTwo(units, ',', '"', commas, quotes);
  EXPECT_EQ(commas, 0b10011000u);
  EXPECT_EQ(quotes, 0b01000010u);
}

TEST(UnitScan, WideningTakesOnlyAsciiRuns) {
  unsigned char bytes[16];
  for (int k = 0; k < 16; ++k) bytes[k] = static_cast<unsigned char>('A' + k);
  wchar out[16] = {};
  ASSERT_TRUE(scan::widenSixteenAscii(out, bytes));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], 'A' + k);
  scan::widenEight(out, bytes + 8);
  EXPECT_EQ(out[0], 'A' + 8);
  for (int high : {0, 7, 15}) {
    SCOPED_TRACE(high);
    unsigned char mixed[16];
    for (int k = 0; k < 16; ++k) mixed[k] = 'z';
    mixed[high] = 0xC3;
    wchar untouched[16] = {};
    EXPECT_FALSE(scan::widenSixteenAscii(untouched, mixed));
    EXPECT_EQ(untouched[0], 0);
    EXPECT_EQ(scan::widenEightAscii(untouched, mixed), high >= 8);
  }
}
