// UTF-8 and UTF-16 conversions at their edges: each sequence length, the surrogate range, and the
// bad input each caller keeps its own way (Latin-1 bytes, U+FFFD or the surrogate's own form).
#include "quorl/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quorl::wchar;
using quorl::WString;

namespace {

WString units(const std::u16string& s) { return WString(reinterpret_cast<const wchar*>(s.data()), s.size()); }

// Decodes bytes in calls of at most step bytes each (not final but the last), carrying what a
// call leaves over into the next, as a reader decoding chunk after chunk does.
WString decodeInSteps(const std::string& bytes, std::size_t step) {
  WString out;
  std::string pending;
  for (std::size_t at = 0; at < bytes.size() || !pending.empty();) {
    const std::size_t take = std::min(step, bytes.size() - at);
    pending.append(bytes, at, take);
    at += take;
    const bool final = at == bytes.size();
    std::vector<wchar> room(pending.size() + 1);
    std::size_t n = 0;
    const std::size_t used = quorl::decodeUtf8Leniently(
        reinterpret_cast<const unsigned char*>(pending.data()), pending.size(), final, room.data(), n);
    EXPECT_LE(n, pending.size());
    out.append(room.data(), n);
    pending.erase(0, used);
    if (final) {
      EXPECT_TRUE(pending.empty());
      break;
    }
  }
  return out;
}

TEST(Utf, Utf8DecodesValidSequencesAndTakesEveryOtherByteAsLatin1) {
  struct Case {
    const char* what;
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "a\x7f", u"a\u007f"},
      {"two bytes, lowest and highest", "\xc2\x80\xdf\xbf", u"\u0080\u07ff"},
      {"three bytes, lowest and highest", "\xe0\xa0\x80\xef\xbf\xbf", u"\u0800\uffff"},
      {"three bytes next to the surrogates", "\xed\x9f\xbf\xee\x80\x80", u"\ud7ff\ue000"},
      {"four bytes become a surrogate pair", "\xf0\x90\x80\x80", u"\U00010000"},
      {"the last code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"a lone Latin-1 byte", "a\xe9z", u"a\u00e9z"},
      {"stray continuation bytes", "\x80\xbf", u"\u0080\u00bf"},
      {"overlong two bytes", "\xc0\xaf\xc1\xbf", u"\u00c0\u00af\u00c1\u00bf"},
      {"overlong three bytes", "\xe0\x80\xaf", u"\u00e0\u0080\u00af"},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", u"\u00f0\u008f\u00bf\u00bf"},
      {"an encoded high surrogate", "\xed\xa0\x80", u"\u00ed\u00a0\u0080"},
      {"an encoded low surrogate", "\xed\xbf\xbf", u"\u00ed\u00bf\u00bf"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\u00f4\u0090\u0080\u0080"},
      {"leads that start nothing", "\xf5\x80\xf8\xfe\xff", u"\u00f5\u0080\u00f8\u00fe\u00ff"},
      {"a sequence cut short by another", "\xe2\x82x\xc3", u"\u00e2\u0082x\u00c3"},
      {"a sequence cut short by the end", "ok\xf0\x9f\x98", u"ok\u00f0\u009f\u0098"},
  };
  for (const Case& c : cases) {
    // Behind ASCII of every length up to past the sixteen-byte runs, so that each case meets the
    // fast paths' edges.
    for (std::size_t lead = 0; lead <= 18; ++lead) {
      SCOPED_TRACE(testing::Message() << c.what << ", behind " << lead << " ASCII bytes");
      const std::string in = std::string(lead, 'x') + c.in;
      const WString expected = units(std::u16string(lead, u'x') + c.out);
      EXPECT_EQ(quorl::fromUtf8(in), expected);
      for (std::size_t step : {1, 2, 3, 5}) EXPECT_EQ(decodeInSteps(in, step), expected) << "step " << step;
    }
  }
}

TEST(Utf, Utf8DecodingLeavesAValidSequenceCutShortForTheNextCall) {
  struct Case {
    std::string in;
    std::size_t consumed;  // not final
  };
  const Case cases[] = {
      {"ab\xc3", 2},         {"ab\xe2\x82", 2},
      {"ab\xf0\x9f\x98", 2}, {"ab\xe0\x80", 4},  // no valid sequence starts so: its bytes are Latin-1 at once
      {"ab\xed\xa0", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::vector<wchar> out(c.in.size());
    std::size_t n = 0;
    EXPECT_EQ(quorl::decodeUtf8Leniently(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(),
                                         false, out.data(), n),
              c.consumed);
    EXPECT_EQ(n, c.consumed);
  }
}

TEST(Utf, Utf16EncodesPairsAndReplacesOrKeepsLoneSurrogates) {
  struct Case {
    const char* what;
    std::u16string in;
    std::string replaced;  // LoneSurrogate::kReplace, as toUtf8
    std::string kept;      // LoneSurrogate::kKeep
    std::size_t points;
  };
  const Case cases[] = {
      {"empty", u"", "", "", 0},
      {"ASCII", u"ab", "ab", "ab", 2},
      {"two bytes", u"\u0080\u07ff", "\xc2\x80\xdf\xbf", "\xc2\x80\xdf\xbf", 2},
      {"three bytes", u"\u0800\uffff", "\xe0\xa0\x80\xef\xbf\xbf", "\xe0\xa0\x80\xef\xbf\xbf", 2},
      {"a pair is four bytes", u"a\U0001F600", "a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80", 2},
      {"the highest pair", u"\U0010FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", 1},
      {"a high surrogate at the end", u"a\xd83d", "a\xef\xbf\xbd", "a\xed\xa0\xbd", 2},
      {"a high surrogate before another character", u"\xd83dz", "\xef\xbf\xbdz", "\xed\xa0\xbdz", 2},
      {"two high surrogates, the second paired", u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80",
       "\xed\xa0\xbd\xf0\x9f\x98\x80", 2},
      {"a lone low surrogate", u"\xdc00", "\xef\xbf\xbd", "\xed\xb0\x80", 1},
      {"low before high is no pair", u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd", "\xed\xb8\x80\xed\xa0\xbd",
       2},
  };
  for (const Case& c : cases) {
    // Behind and before ASCII of every length up to past the eight-unit runs.
    for (std::size_t lead = 0; lead <= 17; ++lead) {
      SCOPED_TRACE(testing::Message() << c.what << ", behind " << lead << " ASCII units");
      const std::string ascii(lead, 'x');
      const WString w = units(std::u16string(lead, u'x') + c.in + std::u16string(lead, u'y'));
      const std::string tail(lead, 'y');
      EXPECT_EQ(quorl::toUtf8(w), ascii + c.replaced + tail);
      std::string out = "head";  // appends to what is there
      EXPECT_EQ(quorl::appendUtf8(out, w.data(), w.size(), quorl::LoneSurrogate::kKeep), c.points + 2 * lead);
      EXPECT_EQ(out, "head" + ascii + c.kept + tail);
      // Valid text comes back from its UTF-8 unchanged.
      if (c.replaced == c.kept) {
        EXPECT_EQ(quorl::fromUtf8(ascii + c.replaced + tail), w);
      }
    }
  }
}

}  // namespace
