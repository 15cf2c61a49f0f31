/*
 * Tests the component class table, read row by row and as a whole array, and the conversion of
 * UTF-16 text to single-byte strings. The row tests rest on one contract: a call fills the row and
 * returns true inside the table, and returns false without touching the row outside it. Expected
 * texts are written out in full, so a change of order or wording shows up here.
 */
#include "frame/src/class_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/exception.h"

using ::testing::HasSubstr;

namespace {

TEST(ClassTable, WalkYieldsElevenRowsInTableOrder) {
  const std::pair<const char*, const char*> expected[] = {
      {"Korvath.DelimitedReader.1", "A component for reading tab or comma delimited text files."},
      {"Korvath.ComponentReader.1", "A component for reading Dravelin Components."},
      {"Korvath.TextReader.1", "A component for reading text files."},
      {"Korvath.HTMLReader.1", "A component for reading HTML files."},
      {"Korvath.FileReader.1", "A component for reading files."},
      {"Korvath.MultipleSourceReader.1", "A component for reading multiple files."},
      {"Korvath.XMLReader.1", "A component for reading XML files."},
      {"Korvath.LearnedModelReader.1", "A component for reading learned models from the XML DB"},
      {"Korvath.XLSReader.1", "A component for reading XLS files"},
      {"Korvath.DataCacheIO.1", "The data cache import/export component"},
      {"Korvath.XPTReader.1", "The SAS XPT format reader"},
  };
  CKexClassInfo row;
  int i = 0;
  for (; kex::getClassTableRow(i, row); ++i) {
    // Stops the test before expected[11] is read, should the table grow.
    ASSERT_LT(i, 11);
    EXPECT_STREQ(row.progId.c_str(), expected[i].first);
    EXPECT_STREQ(row.description.c_str(), expected[i].second);
    EXPECT_EQ(row.flags, 0);
  }
  // Catches a table that is too short, which would merely end the loop early.
  EXPECT_EQ(i, 11);
}

TEST(ClassTable, IndexesOutsideTheTableLeaveTheRowUntouched) {
  for (int index : {11, 12, -1, -100}) {
    SCOPED_TRACE(index);
    CKexClassInfo row;
    // Marker values that differ from a real row, so that a write on the failing path shows.
    row.progId = quorl::NString("keep");
    row.description = quorl::NString("me");
    row.flags = 7;
    EXPECT_FALSE(kex::getClassTableRow(index, row));
    EXPECT_STREQ(row.progId.c_str(), "keep");
    EXPECT_STREQ(row.description.c_str(), "me");
    EXPECT_EQ(row.flags, 7);
  }
}

TEST(ClassTable, BuildClassArrayReplacesWhatTheArrayHeld) {
  // Starts with three elements: a build that appended would end with 14, not 11.
  quorl::Array<CKexClassInfo> classes(3);
  kex::BuildClassArray(classes);
  ASSERT_EQ(classes.size(), 11u);
  EXPECT_STREQ(classes[0].progId.c_str(), "Korvath.DelimitedReader.1");
  EXPECT_STREQ(classes[10].progId.c_str(), "Korvath.XPTReader.1");
}

TEST(WideToNarrow, ConvertsLatin1AndRefusesWiderUnits) {
  quorl::NString out;
  kex::wideToNarrow(u"caf\u00e9", out);
  EXPECT_EQ(out.str(), std::string("caf\xe9"));

  // The string still holds the previous result here, so being empty proves that null clears it.
  kex::wideToNarrow(nullptr, out);
  EXPECT_TRUE(out.empty());

  // Longer than any buffer the string owns: resized and converted again.
  std::u16string longText(300, u'x');
  kex::wideToNarrow(longText.c_str(), out);
  EXPECT_EQ(out.str(), std::string(300, 'x'));

  try {
    // 0x100 is the first value that does not fit in a byte; the message names that unit, not the
    // convertible ones before it.
    kex::wideToNarrow(u"ab\u0100", out);
    FAIL() << "no exception";
  } catch (const quorl::Exception& e) {
    EXPECT_EQ(e.utf8(), "Unable to convert character 0x100");
  }
  try {
    kex::wideToNarrow(u"\u20ac", out);
    FAIL() << "no exception";
  } catch (const quorl::Exception& e) {
    EXPECT_EQ(e.utf8(), "Unable to convert character 0x20ac");
  }
}

}  // namespace
