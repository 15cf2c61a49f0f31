/*
 * Covers the value classes: conversion between text, numbers and booleans, date arithmetic and
 * formatting, arrays with several dimensions, deep copies, and the error raised by an empty Ptr.
 * Failed conversions are expected to throw, whereas findString reports a missing value by
 * returning false.
 */
#include <gtest/gtest.h>

#include "quorl/value.h"

namespace {

using namespace quorl;

TEST(Values, ConversionsAndTexts) {
  EXPECT_EQ(StringValue(u"42").getInteger(), 42);
  EXPECT_TRUE(StringValue(u"TRUE").getBoolean());
  EXPECT_FALSE(StringValue(u"false").getBoolean());
  EXPECT_THROW(StringValue(u"maybe").getBoolean(), Exception);
  EXPECT_DOUBLE_EQ(StringValue(u" 2.5 ").getDouble(), 2.5);
  EXPECT_EQ(toUtf8(DoubleValue(0.1).getString()), "0.1");
  EXPECT_EQ(toUtf8(DoubleValue(1e300).getString()), "1e+300");
  EXPECT_EQ(toUtf8(IntegerValue(-7).getString()), "-7");
  WString out(u"kept");
  EXPECT_FALSE(MissingValue(u". ").findString(out));
  // A failed findString must leave the caller's string as it was, so a default set beforehand
  // survives.
  EXPECT_EQ(out, WString(u"kept"));
  EXPECT_THROW(NullValue().getDouble(), Exception);
}

TEST(Values, DateTimesFromDaysSince1960) {
  DateTimeValue d;
  d.set(1960, 1, 1);
  // 1960 to 2001 is 42 * 365 + 11 leap days = 15341 days, which reaches 2002-01-01; the other 61
  // lead to March 3.
  d.addDays(15402);  // 2002-03-03
  EXPECT_EQ(toUtf8(d.toIso()), "2002-03-03T00:00:00");
  d.setDateTimeFormat(u"%m/%d/%Y");
  EXPECT_EQ(toUtf8(d.getString()), "03/03/2002");
  d.setDateTimeFormat(u"%d%b%y");
  EXPECT_EQ(toUtf8(d.getString()), "03MAR02");
  DateTimeValue t;
  t.set(1960, 1, 1);
  t.addSeconds(-0.5);
  // Half a second below midnight has to borrow through minutes, hours, day, month and year.
  EXPECT_EQ(toUtf8(t.toIso()), "1959-12-31T23:59:59.5");
}

TEST(Values, NDimensionalArrays) {
  NDimensionalValueArrayValue a;
  a.setDimensions(Array<unsigned>{2, 3});
  StringValue v(u"x");
  a.setElement(Array<int>{1, 2}, &v);
  EXPECT_EQ(a.getSize(), 6u);
  ASSERT_NE(a.getElement(Array<int>{1, 2}), nullptr);
  EXPECT_EQ(a.getElement(Array<int>{0, 0}), nullptr);
  EXPECT_THROW(a.setElement(Array<int>{2, 0}, &v), InvalidIndexException);
  // One index for a two-dimensional array is an error of its own, apart from the out-of-range 2
  // above, where the first dimension allows 0 and 1.
  EXPECT_THROW(a.setElement(Array<int>{0}, &v), Exception);
  Ptr<Value> copy = a.copy();
  EXPECT_TRUE(copy->equals(a));
}

TEST(Values, CopiesAreDeepAndNothingLeaks) {
  long long before = CountedObject::liveObjects();
  {
    auto flex = make<FlexArrayValue>();
    flex->getArray().add(make<StringValue>(u"a"));
    flex->getArray().add(make<IntegerValue>(3));
    Ptr<Value> c = flex->copy();
    EXPECT_TRUE(c->equals(*flex));
    // Changes an element inside the original; a copy that shared its elements would change along
    // with it and still compare equal.
    static_cast<StringValue*>(flex->getArray()[0].get())->str() = u"b";
    EXPECT_FALSE(c->equals(*flex));
  }
  // The count is read after the inner scope closes, because flex and c hold their objects until
  // then.
  EXPECT_EQ(CountedObject::liveObjects(), before);
}

TEST(Ptr, EmptyDereferenceThrows) {
  Ptr<StringValue> p;
  try {
    p->clear();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.utf8(), "Cannot dereference a NULL pointer");
  }
}

}  // namespace
