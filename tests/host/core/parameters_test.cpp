// The one way components read their parameters: names folded as keywords are, values that do
// not read as their type answered by an exception naming the parameter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "quorl/exception.h"
#include "quorl/util.h"
#include "quorl/value.h"

namespace {

using quorl::W;
using quorl::WString;
using ::testing::HasSubstr;

// Keeps the given order and treats names differing in case as separate properties, which the tests
// on folding rely on.
quorl::Ptr<quorl::CPropertyCollection> params(
    std::initializer_list<std::pair<const char*, const char*>> given) {
  auto p = quorl::CPropertyCollection::newInstance();
  for (auto& [name, value] : given) p->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
  return p;
}

// Lookup ignores the case of ASCII letters on either side. A longer or shorter name must not
// match, and a null collection finds nothing.
TEST(Parameters, NamesFoldOnlyTheLettersAToZ) {
  auto p = params({{"hascolumnnames", "true"}, {"CACHEID", "x"}, {"Delimiter", ";"}});
  EXPECT_TRUE(quorl::util::getBoolParam(p.get(), W("HasColumnNames"), false));
  EXPECT_EQ(quorl::util::getStringParam(p.get(), W("CacheID"), W("")), W("x"));
  EXPECT_EQ(quorl::util::getStringParam(p.get(), W("delimiter"), W("")), W(";"));
  // Whole names only, and nothing else folds.
  EXPECT_EQ(quorl::util::findParameter(p.get(), W("Delimiters")), nullptr);
  EXPECT_EQ(quorl::util::findParameter(p.get(), W("Delimite")), nullptr);
  auto accented = params({{"Caf\xc3\xa9", "1"}});  // only A to Z fold: e-acute keeps its case
  EXPECT_NE(quorl::util::findParameter(accented.get(), quorl::fromUtf8("CAF\xc3\xa9")), nullptr);
  // The bytes C3 89 are the capital E-acute, which must not match the small one, C3 A9.
  EXPECT_EQ(quorl::util::findParameter(accented.get(), quorl::fromUtf8("CAF\xc3\x89")), nullptr);
  EXPECT_EQ(quorl::util::findParameter(nullptr, W("x")), nullptr);
}

TEST(Parameters, AnExactSpellingWinsOverAFoldedOne) {
  // The order matters: MAXIMUM matches neither spelling exactly and so takes the earlier entry, 1.
  auto p = params({{"maximum", "1"}, {"Maximum", "2"}});
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("Maximum"), 0), 2);
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("maximum"), 0), 1);
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("MAXIMUM"), 0), 1);  // the first that folds
}

TEST(Parameters, AbsentOrEmptyGivesTheFallback) {
  auto p = quorl::CPropertyCollection::newInstance();
  // The property exists but has no value, which must count as absent.
  p->defineEmpty(W("Flag"));
  EXPECT_TRUE(quorl::util::getBoolParam(p.get(), W("Flag"), true));
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("Count"), 7), 7);
  // Preset so the test can see that a failed lookup leaves the output alone.
  WString out = W("kept");
  EXPECT_FALSE(quorl::util::findStringParam(p.get(), W("flag"), out));
  EXPECT_EQ(out, W("kept"));
}

TEST(Parameters, BadValuesNameTheParameterAndTheText) {
  struct Case {
    const char* name;
    const char* text;
    // Each case brings its own call, because the reader and its bounds differ.
    std::function<void(quorl::iPropertyCollection*)> read;
    const char* message;
  };
  // The integer cases fail in different ways: text that is no number, trailing characters, a value
  // too large for 64 bits, and one that fits but exceeds the caller's maximum of 1000000. Only the
  // last message states the bounds.
  const Case cases[] = {
      {"HasColumnNames", "ture", [](auto* p) { quorl::util::getBoolParam(p, W("HasColumnNames"), false); },
       "Illegal value 'ture' for parameter 'HasColumnNames' (expected a boolean)"},
      {"TitleLines", "two", [](auto* p) { quorl::util::getIntParam(p, W("TitleLines"), 0); },
       "Illegal value 'two' for parameter 'TitleLines' (expected an integer)"},
      {"TitleLines", "12x", [](auto* p) { quorl::util::getIntParam(p, W("TitleLines"), 0); },
       "Illegal value '12x' for parameter 'TitleLines' (expected an integer)"},
      {"TitleLines", "99999999999999999999", [](auto* p) { quorl::util::getIntParam(p, W("TitleLines"), 0); },
       "Illegal value '99999999999999999999' for parameter 'TitleLines' (expected an integer within range)"},
      {"TitleLines", "2000000000",
       [](auto* p) { quorl::util::getIntParam(p, W("TitleLines"), 0, 0, 1000000); },
       "Illegal value '2000000000' for parameter 'TitleLines' (expected an integer from 0 to 1000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Given in another case: the message names the parameter as the component knows it.
    std::string given = c.name;
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : given) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto p = params({{given.c_str(), c.text}});
    try {
      c.read(p.get());
      ADD_FAILURE() << "no failure";
    } catch (const quorl::BadParameterException& e) {
      EXPECT_EQ(e.utf8(), c.message);
      // The name asked for, "TitleLines", and not the "titlelines" that was stored.
      EXPECT_EQ(e.parameterName(), W(c.name));
      EXPECT_EQ(e.parameterText(), W(c.text));
    }
  }
}

// Blanks around the digits and a leading plus are accepted. The lowest value has no positive
// counterpart in 64 bits, so reading the digits first and negating afterwards would overflow.
TEST(Parameters, IntegersReadWholeAndAtTheirBounds) {
  auto p = params({{"A", " 42 "}, {"B", "-9223372036854775808"}, {"C", "+9223372036854775807"}});
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("A"), 0), 42);
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("B"), 0), LLONG_MIN);
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("C"), 0), LLONG_MAX);
  // Stored as an integer rather than text; it is still found by the folded name "d" and passes the
  // bounds 0 to 10.
  quorl::IntegerValue typed(5);
  p->setValue(W("D"), &typed);
  EXPECT_EQ(quorl::util::getIntParam(p.get(), W("d"), 0, 0, 10), 5);
}

}  // namespace
