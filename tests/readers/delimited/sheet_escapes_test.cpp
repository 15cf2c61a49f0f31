// The escapes of sheet text files as the delimited reader decodes them.

#include "readers/delimited/sheet_escapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorl::WString;

std::u16string units(const quorl::wchar* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

TEST(SheetEscapesTest, DecodesEscapesAndLeavesEverythingElse) {
  struct Row {
    const char16_t* in;
    std::u16string out;
  };
  const Row rows[] = {
      {u"plain", u"plain"},
      {u"a_x0007_b", u"a\u0007b"},
      {u"_x000D__x000A_", u"\r\n"},
      {u"_x005F_x0041_", u"_x0041_"},
      {u"_xFEFF_bom", u"\uFEFFbom"},
      {u"_xd83d__xde00_", u"\U0001F600"},  // a surrogate pair, lower-case digits
      {u"_x0000_", std::u16string(1, u'\0')},
      {u"_x12_ _xZZZZ_ _x0041 x0041_ _", u"_x12_ _xZZZZ_ _x0041 x0041_ _"},
  };
  for (const Row& row : rows) {
    WString text(row.in);
    SCOPED_TRACE(quorl::toUtf8(text));
    const bool changed = delimited::decodeSheetEscapes(text);
    EXPECT_EQ(units(text.c_str(), text.size()), row.out);
    EXPECT_EQ(changed, std::u16string(row.in) != row.out);
  }
}

TEST(SheetEscapesTest, EveryValueOfALinePointsAtItsOwnDecodedText) {
  // More escaped values than the store held before: texts already pointed at must not move.
  quorl::Array<WString> store;
  const std::vector<WString> texts = {WString(u"a_x0001_"), WString(u"plain"), WString(u"b_x0002_"),
                                      WString(u"c_x0003_"), WString(u"d_x0004_")};
  for (std::size_t count : {std::size_t{2}, std::size_t{5}}) {
    quorl::Array<delimited::LineValue> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back({texts[i].c_str(), texts[i].size()});
    values.push_back({nullptr, 0});  // undefined stays undefined
    delimited::decodeSheetEscapes(values, store);
    const std::vector<std::u16string> want = {u"a\u0001", u"plain", u"b\u0002", u"c\u0003", u"d\u0004"};
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(units(values[i].text, values[i].length), want[i]) << count << " values, value " << i;
    EXPECT_TRUE(values.back().undefined());
    EXPECT_EQ(values[1].text, texts[1].c_str());  // untouched values keep pointing into the line
  }
}

}  // namespace
