// nanosecondsOf against std::floor and std::llround, on the edges of rounding and across the range.

#include "python/src/nanoseconds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Flooring keeps the fraction from going negative: -86400.75 splits into -86401 and 0.25, giving
// -86401000000000 + 250000000 = -86400750000000. Multiplying the whole seconds as integers avoids
// rounding them in a double.
long long reference(double s) {
  const double whole = std::floor(s);
  return static_cast<long long>(whole) * 1000000000LL + std::llround((s - whole) * 1e9);
}

TEST(Nanoseconds, MatchFloorAndRoundHalfAwayFromZero) {
  // With -1e-300 the floor is -1 and the fraction rounds to exactly 1.0, so the parts cancel to 0.
  const double cases[] = {0.0,
                          -0.0,
                          0.5e-9,
                          -0.5e-9,
                          1.5e-9,
                          -1.5e-9,
                          0.4999999999e-9,
                          1.0 - 1e-17,
                          -1.0 + 1e-17,
                          0.999999999,
                          -0.999999999,
                          1.0,
                          -1.0,
                          1234567.0000000005,
                          -1234567.0000000005,
                          86400.25,
                          -86400.75,
                          9223372034.999999,
                          -9223372034.999999,
                          -315619200.0,
                          1e-300,
                          -1e-300};
  for (double s : cases) EXPECT_EQ(dravelin::py::nanosecondsOf(s), reference(s)) << s;
  std::mt19937_64 random(7);
  // The wide range stays below the roughly 9.223e9 seconds whose nanoseconds fit in 64 bits.
  // Doubles that large are over a microsecond apart, so the range near zero is what exercises
  // sub-nanosecond rounding.
  std::uniform_real_distribution<double> anywhere(-9.2e9, 9.2e9), nearZero(-2.0, 2.0);
  for (int k = 0; k < 200000; ++k) {
    const double s = (k % 2) ? anywhere(random) : nearZero(random);
    ASSERT_EQ(dravelin::py::nanosecondsOf(s), reference(s)) << s;
  }
}

}  // namespace
