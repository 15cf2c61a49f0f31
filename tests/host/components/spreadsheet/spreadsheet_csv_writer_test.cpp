/*
 * Pins the exact CSV text of small sheets built in memory, above all which fields get quotes.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quorl/spreadsheet_workbook.h"

namespace {

std::string csvOf(const quorl::sheets::Sheet& sheet) {
  std::ostringstream out;
  quorl::sheets::writeSheetCsv(sheet, out);
  return out.str();
}

TEST(SpreadsheetCsvWriter, QuotesOnlyFieldsThatNeedIt) {
  const quorl::sheets::Sheet sheet = quorl::sheets::Sheet::fromGrid(
      "s", {{"plain", "a,b", "say \"hi\"", "line\nbreak", "cr\rx", " spaced "}, {"", "", "", "", "", ""}});
  // Outer spaces alone do not call for quotes, and six empty fields leave five commas.
  EXPECT_EQ(csvOf(sheet), "plain,\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\rx\", spaced \n,,,,,\n");
}

TEST(SpreadsheetCsvWriter, EmptyOneColumnRowsAndEmptySheets) {
  // An empty row of one column is written as "", as it would otherwise be a blank line.
  EXPECT_EQ(csvOf(quorl::sheets::Sheet::fromGrid("s", {{"x"}, {""}, {"y"}})), "x\n\"\"\ny\n");
  EXPECT_EQ(csvOf(quorl::sheets::Sheet::fromGrid("s", {})), "");
}

}  // namespace
