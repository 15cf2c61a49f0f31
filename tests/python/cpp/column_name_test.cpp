// ColumnName::matches: the masked two-word compare of short names agrees with a plain compare,
// whatever the length, wherever the difference, and however the other text is stored.

#include "python/src/column_name.h"

#include <gtest/gtest.h>

#include <string>

namespace dravelin::py {
namespace {

quorl::WString wide(const std::string& s) {
  quorl::WString w;
  w.appendAscii(s);
  return w;
}

TEST(ColumnNameTest, MatchesExactlyTheSameText) {
  const std::string letters = "abcdefghijklmnopqrst";
  for (std::size_t n = 0; n <= 18; ++n) {
    const std::string name = letters.substr(0, n);
    const ColumnName column(wide(name));
    SCOPED_TRACE("name of " + std::to_string(n) + " units");
    // Held in place and held in a larger allocation, with different units past the end.
    quorl::WString same = wide(name + "XYZW");
    same.resize(n);
    EXPECT_TRUE(column.matches(same));
    quorl::WString roomy = wide(name);
    roomy.reserve(64);
    EXPECT_TRUE(column.matches(roomy));
    EXPECT_FALSE(column.matches(wide(name + "a")));
    if (n > 0) {
      EXPECT_FALSE(column.matches(wide(name.substr(0, n - 1))));
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::string other = name;
      other[k] = 'Z';
      EXPECT_FALSE(column.matches(wide(other))) << "differs at " << k;
      // A unit differing only in its high byte.
      quorl::WString high = wide(name);
      high[k] = static_cast<quorl::wchar>(high[k] | 0x100);
      EXPECT_FALSE(column.matches(high)) << "high byte at " << k;
    }
  }
}

}  // namespace
}  // namespace dravelin::py
