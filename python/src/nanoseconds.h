#pragma once
// A date-time's seconds since 1970 as datetime64[ns]'s count: floor(s) * 1e9 plus the fraction's
// nanoseconds rounded half away from zero, the same as std::floor and std::llround give, without
// their library calls (a column of a million date-times spent most of its conversion in them).
// s must lie within datetime64[ns]'s range (|s| < 9223372035), so that every step is exact.

namespace dravelin::py {

inline long long nanosecondsOf(double s) noexcept {
  double whole = static_cast<double>(static_cast<long long>(s));  // toward zero
  if (whole > s) whole -= 1.0;                                    // then down: floor(s)
  const double fraction = (s - whole) * 1e9;                      // s - whole is exact
  long long ns = static_cast<long long>(fraction);
  if (fraction - static_cast<double>(ns) >= 0.5) ++ns;  // fraction >= 0: llround rounds up at .5
  return static_cast<long long>(whole) * 1000000000LL + ns;
}

}  // namespace dravelin::py
