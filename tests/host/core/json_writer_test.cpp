/*
 * Pins the exact JSON text that quorl::json produces for single values, long strings, type
 * inference and whole records. Input text is UTF-16 and the expected output is UTF-8, written as
 * byte escapes where it is not ASCII. The functions under test append to the caller's string, so
 * the cases start from an empty one.
 */
#include "quorl/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quorl;

TEST(JsonWriter, EveryValueClassHasAForm) {
  auto nd = make<NDimensionalValueArrayValue>();
  // Four cells of which only [0][0] is set; the other three must come out as null, nested by row.
  nd->setDimensions(Array<unsigned>{2, 2});
  StringValue e(u"1");
  nd->setElement(Array<int>{0, 0}, &e);
  DateTimeValue dt;
  dt.set(2002, 3, 3, 9, 31, 2);
  struct Case {
    Ptr<Value> v;
    std::string json;
  };
  // JSON has no NaN literal, so it is written as a string. A missing value keeps its mark as an
  // object, except that ". " and the default one become plain null. Bytes become base64: the four
  // here give "TWFu" and the padded "eA==".
  const Case cases[] = {
      {make<StringValue>(u"a\"b\n\u00e9"), "\"a\\\"b\\n\xc3\xa9\""},
      {make<IntegerValue>(-5), "-5"},
      {make<DoubleValue>(0.1), "0.1"},
      {make<DoubleValue>(std::nan("")), "\"NaN\""},
      {make<BooleanValue>(true), "true"},
      {dt.copy(), "\"2002-03-03T09:31:02\""},
      {make<MissingValue>(u"._"), "{\"missing\":\"._\"}"},
      {make<MissingValue>(u".A"), "{\"missing\":\".A\"}"},
      {make<MissingValue>(u". "), "null"},
      {make<MissingValue>(), "null"},
      {make<NullValue>(), "null"},
      {make<StringArrayValue>(Array<WString>{u"x", u"y"}), "[\"x\",\"y\"]"},
      {make<IntegerArrayValue>(Array<long long>{1, 2}), "[1,2]"},
      {make<DoubleArrayValue>(Array<double>{1.5}), "[1.5]"},
      {make<ByteArrayValue>(Array<unsigned char>{'M', 'a', 'n', 'x'}), "\"TWFueA==\""},
      {nd, "[[\"1\",null],[null,null]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out;
    json::appendValue(out, c.v.get());
    EXPECT_EQ(out, c.json);
  }
}

// A long text is written a slice at a time: the characters across the slices' edges, a
// surrogate pair above all, come out as in a short text.
TEST(JsonWriter, ALongTextIsWrittenWhole) {
  // Seven UTF-16 units, the emoji taking two. Shifts 0 to 6 therefore put each unit, and the
  // middle of the pair, at any given slice edge once.
  const std::u16string piece = u"ab\"\U0001F600\u00e9\n";
  const std::string pieceJson = "ab\\\"\xf0\x9f\x98\x80\xc3\xa9\\n";
  for (std::size_t shift = 0; shift < piece.size(); ++shift) {
    SCOPED_TRACE(shift);
    std::u16string text(shift, u'x');
    std::string json = "\"" + std::string(shift, 'x');
    // Text and expected JSON grow in step by whole pieces, so the text may end a few units past
    // 200000.
    while (text.size() < 200000) {
      text += piece;
      json += pieceJson;
    }
    json += '"';
    std::string out;
    json::appendValue(out, make<StringValue>(WString(text.c_str())).get());
    // EXPECT_EQ would print both texts, each over 200000 characters long, on a failure.
    EXPECT_TRUE(out == json) << "the long text differs";
  }
}

// A property with two values becomes an array, one with none becomes null, and the node follows
// under "_node" with its type and properties.
TEST(JsonWriter, RecordsWithSeveralValuesEmptyPropertiesAndNodes) {
  auto r = CDataRecord::newInstance();
  r->getProperties()->setString(u"a", u"1");
  r->getProperties()->getProperty(u"a")->appendString(u"2");
  r->getProperties()->defineEmpty(u"b");
  auto n = CBaseNode::newInstance(u"Dravelin.Molecule");
  n->getNodeProperties()->setString(u"id", u"m1");
  r->setNode(n.get());
  EXPECT_EQ(json::record(*r),
            "{\"a\":[\"1\",\"2\"],\"b\":null,\"_node\":{\"type\":\"Dravelin.Molecule\",\"properties\":{"
            "\"id\":\"m1\"}}}");
}

// Numbers pass through as spelled, so "-0.5e3" is not reformatted, while True and FALSE become
// lower case. Forms that JSON's number grammar rejects, such as 007, +1 or .5, stay strings.
TEST(JsonWriter, InferredTypesTakeOnlyTextsThatAreJsonLiterals) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"12", "12"},       {u"-0.5e3", "-0.5e3"}, {u"0", "0"},       {u"True", "true"}, {u"FALSE", "false"},
      {u"007", "\"007\""}, {u"+1", "\"+1\""},     {u".5", "\".5\""}, {u"1.", "\"1.\""}, {u" 1", "\" 1\""},
      {u"1e", "\"1e\""},   {u"yes", "\"yes\""},   {u"", "\"\""},     {u"-", "\"-\""},
  };
  json::Options infer;
  infer.inferTypes = true;
  for (const auto& [text, json] : cases) {
    SCOPED_TRACE(json);
    StringValue v(text);
    std::string out;
    json::appendValue(out, &v, infer);
    EXPECT_EQ(out, json);
  }
  // Without the option the same digits stay a string.
  std::string plain;
  StringValue n(u"12");
  json::appendValue(plain, &n);
  EXPECT_EQ(plain, "\"12\"");
}

// Texts are written eight ASCII units at a time and unit by unit around what needs escaping or
// more than one byte: the edges of those runs, controls, surrogates paired and not.
TEST(JsonWriter, StringsAreEscapedAndUtf8AtEveryPlaceInALongText) {
  // Each half of a surrogate pair standing alone becomes U+FFFD, the bytes EF BF BD.
  const std::pair<std::u16string, std::string> pieces[] = {
      {u"\"", "\\\""},
      {u"\\", "\\\\"},
      {u"\n", "\\n"},
      {u"\x01", "\\u0001"},
      {std::u16string(1, u'\0'), "\\u0000"},
      {u"\x1f", "\\u001f"},
      {u"\x7f", "\x7f"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u4e2d", "\xe4\xb8\xad"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)), "\xef\xbf\xbd"},
      {std::u16string(1, char16_t(0xDE00)), "\xef\xbf\xbd"},
  };
  // A text longer than 65536 units is written in pieces: the same pieces at and around that edge.
  for (const auto& [piece, escaped] : pieces) {
    // With 65535 units before it, the emoji has its first half as the last unit of one 65536-unit
    // piece and its second half in the next.
    for (std::size_t before : {0, 1, 7, 8, 9, 15, 16, 17, 65534, 65535, 65536, 65537}) {
      SCOPED_TRACE(escaped + " after " + std::to_string(before));
      const std::u16string text = std::u16string(before, u'a') + piece + u"tail of some units";
      // Built with an explicit length, since the piece holding a zero unit would otherwise end the
      // text early.
      WString w(reinterpret_cast<const wchar*>(text.data()), text.size());
      std::string out;
      json::appendString(out, w);
      EXPECT_EQ(out, "\"" + std::string(before, 'a') + escaped + "tail of some units\"");
      const std::string utf8 = toUtf8(w);
      // Plain UTF-8 conversion does no JSON escaping, so only the non-ASCII pieces share the
      // expected text.
      if (piece[0] >= 0x80) EXPECT_EQ(utf8, std::string(before, 'a') + escaped + "tail of some units");
    }
  }
}

}  // namespace
