// The serialized forms of stored training data: wide strings, arrays and their failures.

#include "quorl/training_data_coding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quorl::vcCache;
using testing::HasSubstr;
namespace td = quorl::trainingdata;

namespace {

// Loads the bytes as a cache of one record and moves to it, ready for reading. ends holds the
// offset where the record stops, so it is computed before b is moved from. Version 3 is the
// current form and 2 the older one.
void fill(vcCache& c, std::initializer_list<unsigned char> bytes, int version = 3) {
  std::vector<unsigned char> b(bytes);
  std::vector<std::uint64_t> ends{b.size()};
  c.adoptRecords(std::move(b), std::move(ends), version);
  c.GetRecord(0);
}

// The first byte holds L times 4, and L is the number of characters plus one, which leaves 0 for
// no string. 0x0C is 12, so L = 3 and two characters follow. Characters are counted, not bytes or
// UTF-16 units: the four-byte sequence also has 0x08, one character.
TEST(TrainingDataCodingTest, WideStringsDecodeFromTheirStoredBytes) {
  struct Row {
    const char* what;
    std::initializer_list<unsigned char> bytes;
    std::optional<std::u16string> expected;
  } rows[] = {
      {"L = 0 is no string", {0x00}, std::nullopt},
      {"L = 1 is the empty string", {0x04}, u""},
      {"ASCII", {0x0C, 'a', 'b'}, u"ab"},
      {"C3 A9 is U+00E9", {0x08, 0xC3, 0xA9}, u"\u00E9"},
      {"three-byte sequence", {0x08, 0xE2, 0x82, 0xAC}, u"\u20AC"},
      {"four-byte sequence gives a surrogate pair", {0x08, 0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    vcCache c;
    fill(c, r.bytes);
    td::OptionalWString s;
    // An old value shows that reading "no string" clears the result and that other strings replace
    // it.
    s.emplace(u"previous");
    td::readWideString(c, s);
    ASSERT_EQ(s.has_value(), r.expected.has_value());
    if (r.expected) {
      EXPECT_EQ(*s, quorl::WString(r.expected->c_str()));
    }
  }
}

TEST(TrainingDataCodingTest, WideStringsRoundTripIncludingSurrogates) {
  // Lone surrogates (high, low, high at the end, reversed pair) are stored in their own form and
  // come back as the same units.
  for (const char16_t* text : {u"", u"plain", u"caf\u00E9 \u20AC", u"x\U0001F600y", u"a\xD800b", u"\xDC00",
                               u"end\xD83D", u"\xDE00\xD83D"}) {
    vcCache c;
    td::writeWideString(c, quorl::WString(text));
    // The absent string right behind the text shows that reading the first one stopped at exactly
    // the right byte.
    td::writeWideString(c, std::nullopt);
    // The record must be saved before GetRecord can go back to its start.
    c.SaveRecord();
    c.GetRecord(0);
    td::OptionalWString a, b;
    td::readWideString(c, a);
    td::readWideString(c, b);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, quorl::WString(text));
    EXPECT_FALSE(b.has_value());
  }
}

// 0x10 is 16, so L = 4 and three characters are due; with one present, the second is reported,
// counted from 1. A byte that cannot start a sequence gives the same message as a sequence cut
// short.
TEST(TrainingDataCodingTest, TruncatedStringsFailWithTheirMessages) {
  struct Row {
    const char* what;
    std::initializer_list<unsigned char> bytes;
    const char* message;
  } rows[] = {
      {"second of three characters missing", {0x10, 'a'}, "EOF reading byte 2 in string of length 3"},
      {"sequence cut short", {0x08, 0xE2, 0x82}, "EOF reading wchar_t additional bytes"},
      {"continuation byte as lead", {0x08, 0x80}, "EOF reading wchar_t additional bytes"},
      {"FF as lead", {0x08, 0xFF}, "EOF reading wchar_t additional bytes"},
      {"missing length", {}, "EOF reading int header"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    vcCache c;
    fill(c, r.bytes);
    td::OptionalWString s;
    try {
      td::readWideString(c, s);
      ADD_FAILURE() << "no failure";
    } catch (const quorl::Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr(r.message));
    }
  }
}

// Integers are little-endian, so four FF bytes are -1. The string's length is its plain number of
// code units, 2, without the added one of the current form. The array comes first and must be read
// first.
TEST(TrainingDataCodingTest, OldFormatUsesFourByteIntegersAndUtf16) {
  vcCache c;
  // int array [2, -1], then the string "hé" as 2 code units.
  fill(c, {2, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'h', 0, 0xE9, 0}, 2);
  quorl::Array<int> items;
  td::readIntArray(c, items);
  EXPECT_EQ(items, (quorl::Array<int>{2, -1}));
  td::OptionalWString s;
  td::readWideString(c, s);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, quorl::WString(u"h\u00E9"));
}

// The integers need different widths: 300 does not fit in one byte, nor -70000 in two. The byte
// 255 must come back unsigned.
TEST(TrainingDataCodingTest, ArraysRoundTripInTheCurrentForm) {
  vcCache c;
  td::writeIntArray(c, {0, 3, 300, -70000});
  td::writeByteArray(c, {1, 2, 255});
  c.SaveRecord();
  c.GetRecord(0);
  quorl::Array<int> items;
  quorl::Array<unsigned char> bytes;
  td::readIntArray(c, items);
  td::readByteArray(c, bytes);
  EXPECT_EQ(items, (quorl::Array<int>{0, 3, 300, -70000}));
  EXPECT_EQ(bytes, (quorl::Array<unsigned char>{1, 2, 255}));
  // Nothing left over means that the readers used exactly the bytes the writers produced.
  EXPECT_EQ(c.getRemainingBytes(), 0u);
}

}  // namespace
