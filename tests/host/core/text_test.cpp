/*
 * Exercises the text layer: UTF-8 decoding and encoding, fills of wide-character buffers,
 * printf-style formatting, exception messages and the small parsing helpers. Each test stands
 * alone and builds its own input. Several of them compare results only after passing them through
 * toUtf8, so a fault in that conversion can show up as failures in the formatting and exception
 * tests as well.
 */
#include <gtest/gtest.h>

#include "quorl/exception.h"
#include "quorl/util.h"

namespace {

using quorl::WString;

TEST(Utf8, DecodesAndKeepsEveryInvalidByteAsLatin1) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"abc", u"abc"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},      // beyond U+FFFF: a surrogate pair
      {"a\xe9z", u"a\u00e9z"},                  // a lone Latin-1 byte
      {"\xc3", u"\u00c3"},                      // truncated sequence at the end
      {"\xc0\xaf", u"\u00c0\u00af"},            // overlong form
      {"\xed\xa0\x80", u"\u00ed\u00a0\u0080"},  // encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    WString w = quorl::fromUtf8(c.in);
    // The expected text is built from a pointer without a length, so a case holding U+0000 would
    // be cut short here.
    EXPECT_EQ(w, WString(c.out.c_str()));
  }
  EXPECT_EQ(quorl::toUtf8(WString(u"\U0001F600 \u00e9")), "\xf0\x9f\x98\x80 \xc3\xa9");
}

TEST(WideText, FillsWriteExactlyTheirUnitsAndStringsKeepTheirLength) {
  // Fills of every length up to past the stores it makes at once, between guard units.
  constexpr quorl::wchar kGuard = 0xBEEF;
  // At n = 20 the fill covers units 2 to 21, which still leaves two guard units on each side to
  // reveal a write out of bounds.
  for (std::size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    quorl::wchar buf[24];
    for (auto& u : buf) u = kGuard;
    quorl::WcharTraits::assign(buf + 2, n, quorl::wchar{'x'});
    for (std::size_t k = 0; k < 24; ++k) EXPECT_EQ(buf[k], k >= 2 && k < 2 + n ? 'x' : kGuard) << k;
  }
  // A string given ever other lengths in its buffer, growing and shrinking.
  WString s;
  for (std::size_t n : {3u, 16u, 5u, 0u, 12u, 7u, 8u, 1u, 15u, 9u}) {
    s.str().assign(n, quorl::wchar{'y'});
    ASSERT_EQ(s.size(), n);
    EXPECT_EQ(s, WString(std::u16string(n, u'y').c_str()));
    // After shrinking from 16 to 5, unit 5 would still hold 'y' unless the terminator is written
    // again at the new length.
    EXPECT_EQ(s.c_str()[n], 0);
  }
}

TEST(Format, WideAndNarrowArguments) {
  WString name(u"Delimiter");
  EXPECT_EQ(quorl::toUtf8(quorl::format(u"Invalid delimiter code '%ls'.", name.c_str())),
            "Invalid delimiter code 'Delimiter'.");
  EXPECT_EQ(quorl::toUtf8(quorl::format(u"line %u: %d%% %x %s %c", 7u, -3, 255u, "ok", 'q')),
            "line 7: -3% ff ok q");
  // The second blank in the result is padding: %5.2f widens "3.14" to five characters.
  EXPECT_EQ(quorl::toUtf8(quorl::format(u"%lld %5.2f", 1234567890123LL, 3.14159)), "1234567890123  3.14");
}

TEST(Exception, LinesAppendAndClear) {
  quorl::Exception e(u"first %d", 1);
  e.appendMessage(u"%ls::%ls: Dravelin exception caught", u"Label", u"step");
  EXPECT_EQ(e.utf8(), "first 1\nLabel::step: Dravelin exception caught");
  e.clear();
  EXPECT_TRUE(e.empty());
  quorl::BadParameterException bad(u"DelimitUsing", u"Sideways");
  EXPECT_EQ(quorl::toUtf8(bad.parameterName()), "DelimitUsing");
  EXPECT_NE(bad.utf8().find("Sideways"), std::string::npos);
}

TEST(Util, RangesIntegersAndSplitting) {
  quorl::Array<long long> starts, ends;
  quorl::util::stringToLongRanges(u"1-3, 7,10-", starts, ends);
  // A single number such as 7 is a range with equal ends, and the open range "10-" gets -1 as its
  // end.
  EXPECT_EQ(starts, (quorl::Array<long long>{1, 7, 10}));
  EXPECT_EQ(ends, (quorl::Array<long long>{3, 7, -1}));
  EXPECT_THROW(quorl::util::stringToLongRanges(u"4-2", starts, ends), quorl::Exception);
  EXPECT_THROW(quorl::util::stringToLongRanges(u"x", starts, ends), quorl::Exception);

  const quorl::wchar* end = nullptr;
  WString t(u"12ab");
  EXPECT_EQ(quorl::util::stringToInteger(t.c_str(), &end, false), 12);
  // With an end pointer the parse stops at the first non-digit and reports where; the call below
  // has none and throws on the same text.
  EXPECT_EQ(end, t.c_str() + 2);
  EXPECT_THROW(quorl::util::stringToInteger(WString(u"12ab"), true), quorl::Exception);

  quorl::Array<WString> items;
  quorl::util::singleStringToMultipleStrings(u"a;;b ; c", u";", items, true);
  // The empty piece between the two separators is kept, so positions stay aligned, while blanks
  // around "b" and "c" are dropped.
  EXPECT_EQ(items, (quorl::Array<WString>{u"a", u"", u"b", u"c"}));
  EXPECT_EQ(quorl::util::getVariableType(u"INTEGER"), quorl::kIntegerType);
  EXPECT_EQ(quorl::util::getVariableType(u"whatever"), quorl::kStringType);
  EXPECT_EQ(quorl::util::trimBlanks(WString(u"\u00a0\t x \r\n")), WString(u"x"));
}

}  // namespace
