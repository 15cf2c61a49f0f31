// Interning a record's property names: a collection refilled by the same stamped names matches
// without comparing them, and any change to its list since the fill is noticed.

#include "quorl/cache_name_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quorl/property_refill.h"

using namespace quorl;

namespace {

// Keeps the order of the entry, since the same names in another order form a different list.
std::vector<std::string> namesOf(const CacheNameTable& table, std::uint32_t number) {
  std::vector<std::string> out;
  for (const WString& n : table.at(number).names) out.push_back(toUtf8(n));
  return out;
}

// The stamp is drawn once per object, so repeated calls of into() present the same names under the
// same stamp, while a second object with equal names carries another.
struct StampedFill {
  std::vector<WString> names;
  std::uint64_t stamp = iPropertyRefill::newNamesStamp();
  void into(CPropertyCollection& c) const {
    // appendNewTexts adds to what is there, so the collection is emptied first.
    c.clearProperties();
    std::vector<TextSpan> texts(names.size());
    // There is no terminator; the spans carry the length 1. The values play no part in these
    // tests.
    static const wchar kText[] = {u'x'};
    for (TextSpan& t : texts) t = TextSpan{kText, 1};
    c.appendNewTexts(names.data(), texts.data(), names.size(), stamp);
  }
};

TEST(CacheNameTable, StampedRefillsMatchAndEveryLaterChangeIsSeen) {
  const StampedFill ab{{fromUtf8("a"), fromUtf8("b")}};
  struct Case {
    const char* change;
    std::function<void(CPropertyCollection&)> apply;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"none", [](CPropertyCollection&) {}, {"a", "b"}},
      {"a property added",
       [](CPropertyCollection& c) { c.setString(fromUtf8("c"), fromUtf8("z")); },
       {"a", "b", "c"}},
      {"a property removed", [](CPropertyCollection& c) { c.removeProperty(fromUtf8("a")); }, {"b"}},
      {"cleared and filled one by one",
       [](CPropertyCollection& c) {
         c.clearProperties();
         c.setString(fromUtf8("b"), fromUtf8("z"));
         c.setString(fromUtf8("a"), fromUtf8("z"));
       },
       {"b", "a"}},
  };
  CacheNameTable table;
  auto c = CPropertyCollection::newInstance();
  // Table and collection are shared by the rows, so each refill also has to undo the change made
  // by the row before.
  for (const Case& k : cases) {
    ab.into(*c);
    // Interning before the change gives the table a match it could wrongly reuse for the changed
    // collection.
    ASSERT_EQ(namesOf(table, table.internPropertyNames(*c)), (std::vector<std::string>{"a", "b"}))
        << k.change;
    k.apply(*c);
    EXPECT_EQ(namesOf(table, table.internPropertyNames(*c)), k.names) << k.change;
  }
  // Another array with the same names, unstamped or stamped anew, finds the same entry.
  const StampedFill again{{fromUtf8("a"), fromUtf8("b")}};
  ab.into(*c);
  const std::uint32_t first = table.internPropertyNames(*c);
  again.into(*c);
  // The new stamp cannot match, so the names themselves must lead to the existing entry and not to
  // a duplicate.
  EXPECT_EQ(table.internPropertyNames(*c), first);
}

TEST(CacheNameTable, AClearedTableForgetsTheStampedMatch) {
  const StampedFill cd{{fromUtf8("c"), fromUtf8("d")}};
  CacheNameTable table;
  auto c = CPropertyCollection::newInstance();
  auto other = CPropertyCollection::newInstance();
  other->setString(fromUtf8("e"), fromUtf8("z"));
  table.internPropertyNames(*other);  // entry 0
  cd.into(*c);
  // Number 1 is now tied to the stamp of cd. After clear() the same number goes to f and g, so a
  // remembered match would return the wrong names.
  EXPECT_EQ(table.internPropertyNames(*c), 1u);
  table.clear();
  // Entries 0 and 1 again, 1 now of other names.
  table.internPropertyNames(*other);
  auto fg = CPropertyCollection::newInstance();
  fg->setString(fromUtf8("f"), fromUtf8("z"));
  fg->setString(fromUtf8("g"), fromUtf8("z"));
  table.internPropertyNames(*fg);
  cd.into(*c);
  const std::uint32_t number = table.internPropertyNames(*c);
  EXPECT_EQ(namesOf(table, number), (std::vector<std::string>{"c", "d"}));
  // The three lists are e, then f with g, then c with d, which had to be added anew as entry 2.
  EXPECT_EQ(table.size(), 3u);
}

}  // namespace
