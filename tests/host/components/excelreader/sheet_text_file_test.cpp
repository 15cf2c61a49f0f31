// Naming and writing of the sheets' text files.

#include "quorl/sheet_text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "quorl/exception.h"

namespace {

// The parts are joined by "-_-", and the sheet name is percent-encoded: a comma becomes %2C, which
// keeps the name usable in a comma-separated list of files, and slashes become %2F and %5C so that
// they cannot act as folder separators. Letters outside ASCII stay as they are, and an empty sheet
// name leaves its place empty.
TEST(SheetTextFile, NameCarriesFileNumberEncodedSheetNameAndSheetNumber) {
  struct Row {
    std::size_t file;
    const char* sheet;
    std::size_t number;
    const char* expected;
  };
  const Row rows[] = {
      {1, "Sheet1", 1, "1-_-Sheet1-_-1.csv"},
      {3, "a,b,c", 2, "3-_-a%2Cb%2Cc-_-2.csv"},
      {12, "in/out\\x", 1, "12-_-in%2Fout%5Cx-_-1.csv"},
      {2, "", 4, "2-_--_-4.csv"},
      {1, "Über März", 1, "1-_-Über März-_-1.csv"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sheet);
    EXPECT_EQ(quorl::sheetTextFileName(r.file, r.sheet, r.number), r.expected);
  }
}

// The 150 characters take 300 bytes, more than the 255 that common file systems allow for one
// name, so the sheet name has to be cut.
TEST(SheetTextFile, LongSheetNamesAreCutAtACharacterStart) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "é";  // two bytes each
  const std::string file = quorl::sheetTextFileName(1, name, 1);
  EXPECT_LT(file.size(), 255u);
  // Takes off the 4 bytes of "1-_-" and the closing "-_-1.csv". Each character left is two bytes
  // long, so an odd size means that the cut fell inside one.
  const std::string middle = file.substr(4, file.size() - 4 - std::string("-_-1.csv").size());
  EXPECT_EQ(middle.size() % 2, 0u) << "a character was split";
}

TEST(SheetTextFile, DelimiterNames) {
  // Words match in any letter case and "|" stands for itself. Everything else here, including
  // "Pipe" and the empty text, falls back to the comma.
  const std::pair<const char*, char> rows[] = {
      {"Comma", ','},     {"comma", ','}, {"Tab", '\t'},      {"SPACE", ' '}, {"Colon", ':'},
      {"Semicolon", ';'}, {"|", '|'},     {"FigureOut", ','}, {"", ','},      {"Pipe", ','},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(quorl::sheetTextDelimiter(text), expected);
  }
}

TEST(SheetTextFile, FieldsAreQuotedForTheDelimiterInUse) {
  // The rows differ in length: the last has one cell but is written with all three columns, as two
  // delimiters.
  const quorl::sheets::Sheet sheet = quorl::sheets::Sheet::fromGrid(
      "S", {{"a,b", "say \"hi\"", "two\nlines"}, {"tab\there", "", "x"}, {""}});
  EXPECT_EQ(quorl::sheetText(sheet, ','), "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\ntab\there,,x\n,,\n");
  EXPECT_EQ(quorl::sheetText(sheet, '\t'),
            "a,b\t\"say \"\"hi\"\"\"\t\"two\nlines\"\n\"tab\there\"\t\tx\n\t\t\n");
  EXPECT_EQ(quorl::sheetText(quorl::sheets::Sheet::fromGrid("E", {}), '\t'), "");
}

TEST(SheetTextFile, WhatTheLineReaderWouldChangeIsEscaped) {
  struct Row {
    std::string cell;
    const char* written;
  };
  // Text that already looks like an escape gets its first underscore written as _x005F_, so
  // decoding restores it; "_x12_" lacks four hex digits and stays. The NUL case needs its explicit
  // length, as the text would otherwise end before the NUL.
  const Row rows[] = {
      {"bell\x07", "bell_x0007_"},
      {"cr\rlf\n", "\"cr_x000D_lf\n\""},
      {std::string("nul\0", 4), "nul_x0000_"},
      {"\xEF\xBB\xBF"
       "bom",
       "_xFEFF_bom"},
      {"_x0041_ and _x12_ and _xZZZZ_", "_x005F_x0041_ and _x12_ and _xZZZZ_"},
      {"tab\tstays", "tab\tstays"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    EXPECT_EQ(quorl::sheetText(quorl::sheets::Sheet::fromGrid("S", {{row.cell}}), ','),
              std::string(row.written) + "\n");
  }
  // An escape holding the delimiter is quoted like any field that holds it.
  EXPECT_EQ(quorl::sheetText(quorl::sheets::Sheet::fromGrid("S", {{"a\x07"}}), '_'), "\"a_x0007_\"\n");
}

}  // namespace

namespace {

// A sheet of a few MiB goes to its file in pieces; the file holds exactly the sheet's text, and
// an existing file is never written over.
TEST(SheetTextFile, AFileWrittenInPiecesHoldsTheSheetsText) {
  quorl::sheets::Sheet sheet;
  sheet.rowCount = 90000;
  sheet.columnCount = 4;
  // The step is 1 or 2, giving rows 0, 1, 3, 4, 6, 7 and so on, so the writer also meets rows that
  // are counted but not stored. The last stored row is 89998, while rowCount includes 89999.
  for (std::size_t r = 0; r < sheet.rowCount; r += 1 + r % 3) {
    quorl::sheets::SheetRow row{r, {}};
    row.cells.push_back({0, "row " + std::to_string(r)});
    if (r % 5 == 0) row.cells.push_back({2, "a, \"quoted\"\nvalue of some length " + std::to_string(r)});
    row.cells.push_back({3, std::string(r % 40, 'x')});
    sheet.rows.push_back(std::move(row));
  }
  const std::string text = quorl::sheetText(sheet, ',');
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("sheet-text-" + std::to_string(::getpid()) + ".csv");
  // The writer refuses a path that exists, as checked below, so a leftover file would fail the
  // first write.
  std::filesystem::remove(path);
  quorl::writeSheetTextFile(path.string(), sheet, ',');
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared as a bool, so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(written == text);
  EXPECT_THROW(quorl::writeSheetTextFile(path.string(), sheet, ','), quorl::Exception);
  std::filesystem::remove(path);
}

}  // namespace
