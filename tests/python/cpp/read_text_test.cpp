// readText: what a text reads as, and whether its value prints back to it, at the edges of the
// forms read straight from the units (integers of up to 18 digits, plain decimals) and of the
// ones read through the general parsers.

#include <gtest/gtest.h>

#include <string>

#include "python/src/column_state.h"

namespace dravelin::py {
namespace {

Reading read(const std::u16string& s) {
  Reading r;
  readText(reinterpret_cast<const quorl::wchar*>(s.data()), s.size(), r);
  return r;
}

TEST(ReadTextTest, IntegersDecimalsAndTextsAtTheEdges) {
  struct Case {
    std::u16string text;
    Kind kind;
    long long i;
    double d;
    bool canonical;
  };
  const Case cases[] = {
      {u"0", Kind::kInt, 0, 0, true},
      {u"-7", Kind::kInt, -7, 0, true},
      {u"-0", Kind::kInt, 0, 0, false},
      {u"007", Kind::kInt, 7, 0, false},
      {u"+5", Kind::kInt, 5, 0, false},
      {u"999999999999999999", Kind::kInt, 999999999999999999LL, 0, true},
      {u"-999999999999999999", Kind::kInt, -999999999999999999LL, 0, true},
      {u"1234567890123456789", Kind::kInt, 1234567890123456789LL, 0, true},  // 19 digits
      // Past 64 bits: an integer kept as its text ("big"), its nearest double beside it.
      {u"99999999999999999999", Kind::kInt, 0, 1e20, false},
      {u"18446744073709551615", Kind::kInt, 0, 18446744073709551615.0, false},
      {u"-9223372036854775809", Kind::kInt, 0, -9223372036854775809.0, false},
      // ISO dates and date-times as seconds since 1970; never canonical (their texts are kept).
      {u"1985-02-25", Kind::kTime, 0, 478137600, false},
      {u"1985-02-25 00:00:00", Kind::kTime, 0, 478137600, false},
      {u"2000-02-29T23:59:59.25", Kind::kTime, 0, 951868799.25, false},
      {u"1969-12-31 23:59", Kind::kTime, 0, -60, false},
      {u"1600-03-01", Kind::kTime, 0, -11670912000.0, false},
      {u"2001-02-29", Kind::kText, 0, 0, true},
      {u"1985-13-01", Kind::kText, 0, 0, true},
      {u"1985-02-25 24:00", Kind::kText, 0, 0, true},
      {u"1985-02-25 10:30+01:00", Kind::kText, 0, 0, true},
      {u"1985-02-25 10", Kind::kText, 0, 0, true},
      {u"1985-2-25", Kind::kText, 0, 0, true},
      {u"718.24", Kind::kDouble, 0, 718.24, true},
      {u"-0.5", Kind::kDouble, 0, -0.5, true},
      {u"0.50", Kind::kDouble, 0, 0.5, false},
      {u"1e3", Kind::kDouble, 0, 1000, false},
      {u"-", Kind::kText, 0, 0, true},
      {u"12a", Kind::kText, 0, 0, true},
      {u"1.2.3", Kind::kText, 0, 0, true},
      {u"\uFF11", Kind::kText, 0, 0, true},  // a full-width digit is no digit
      {u"1\u0660", Kind::kText, 0, 0, true},
      {u"True", Kind::kBool, 0, 0, false},
  };
  for (const Case& c : cases) {
    const Reading r = read(c.text);
    const std::string shown(c.text.begin(), c.text.end());
    EXPECT_EQ(r.kind, c.kind) << shown;
    if (r.kind != c.kind) continue;
    const bool big = c.kind == Kind::kInt && c.d != 0;
    EXPECT_EQ(r.big, big) << shown;
    if (c.kind == Kind::kInt && !big) {
      EXPECT_EQ(r.i, c.i) << shown;
    }
    if (c.kind == Kind::kDouble || c.kind == Kind::kTime || big) {
      EXPECT_DOUBLE_EQ(r.d, c.d) << shown;
    }
    if (c.kind != Kind::kText) {
      EXPECT_EQ(r.canonical, c.canonical) << shown;
    }
  }
}

}  // namespace
}  // namespace dravelin::py
