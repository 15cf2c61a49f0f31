// Source tags from the text files' names, and what onFinalize may delete when "FileNames" names
// files the spreadsheet component did not write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "readers/xls/run_file_cleanup.h"
#include "readers/xls/sheet_source_tag.h"
#include "support/temp_tree.h"
#include "support/test_components.h"
#include "xls_reader_harness.h"

using quorl::Ptr;
using quorl::W;
using xlstest::Harness;
using xlstest::Record;

namespace {

namespace fs = std::filesystem;

// The letter is (n - 1) % 26 and it is repeated (n - 1) / 26 + 1 times: 28 gives remainder 1 and
// two repeats, "BB", and 53 gives remainder 0 and three, "AAA". Spreadsheet columns count
// differently, with AB as the 28th. Zero and negative numbers give empty text.
TEST(SheetSourceTag, LettersRepeatAfterZ) {
  const std::pair<long long, const char*> rows[] = {
      {1, "A"}, {2, "B"}, {26, "Z"}, {27, "AA"}, {28, "BB"}, {52, "ZZ"}, {53, "AAA"}, {0, ""}, {-3, ""}};
  for (const auto& [n, letters] : rows) {
    SCOPED_TRACE(n);
    EXPECT_EQ(xls::letterTag(n), W(letters));
  }
}

TEST(SheetSourceTag, FileNumberAndSheetNameWithCommasRestored) {
  struct Row {
    const char* tag;
    long long number;
    const char* sheet;
  };
  // A tag reads number, "-_-", sheet name, and optionally "-_-" with a rest that is ignored. In
  // "7-_--_-1" the two separators touch, so the name is empty. A number that does not parse gives
  // 0, while a tag without any separator gives -1 and no name.
  const Row rows[] = {
      {"3-_-Sales%2C 2024-_-rest", 3, "Sales, 2024"},
      {"12-_-%2C%2C-_-1-_-more", 12, ",,"},
      {"2-_-no rest", 2, "no rest"},
      {"7-_--_-1", 7, ""},
      {"x-_-S-_-1", 0, "S"},
      {"no separator", -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tag);
    const xls::SheetTag parsed = xls::parseSheetTag(W(r.tag));
    EXPECT_EQ(parsed.fileNumber, r.number);
    EXPECT_EQ(parsed.sheetName, quorl::fromUtf8(r.sheet));
  }
}

TEST(RunFileCleanup, OnlyEntriesDirectlyInsideTheRunFolderCount) {
  const std::string folder = "/tmp/dravelin-sheets-abc123";
  // Paths are judged after "." and ".." are resolved, so "./2-_-S-_-1.csv" counts and "../passwd"
  // does not. The folder itself, deeper entries, relative paths and a folder whose name merely
  // begins the same, as abc1234 does, are all refused.
  const std::pair<const char*, bool> rows[] = {
      {"/tmp/dravelin-sheets-abc123/1-_-S-_-1.csv", true},
      {"/tmp/dravelin-sheets-abc123/./2-_-S-_-1.csv", true},
      {"/tmp/dravelin-sheets-abc123/../passwd", false},
      {"/tmp/dravelin-sheets-abc123/sub/x.csv", false},
      {"/tmp/dravelin-sheets-abc123", false},
      {"/tmp/dravelin-sheets-abc123/", false},
      {"/tmp/dravelin-sheets-abc1234/x.csv", false},
      {"dravelin-sheets-abc123/x.csv", false},
      {"/etc/passwd", false},
  };
  for (const auto& [path, inside] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(xls::liesDirectlyInside(W(path), folder), inside);
  }
  // An empty folder name contains nothing, so a run without a folder of its own has no file it may
  // delete.
  EXPECT_FALSE(xls::liesDirectlyInside(W("/tmp/x.csv"), ""));
}

// The stand-in spreadsheet component reports text files a test wrote itself; the real
// delimited text reader reads them.
class XlsReaderCraftedFilesTest : public testing::Test {
 protected:
  // The log and the fake workbook keep copies of what the readers saw; they go with the test.
  void TearDown() override {
    dbtest::readerLog().reset();
    xlstest::FakeSpreadsheet::state() = xlstest::FakeSpreadsheet();
  }
  void SetUp() override {
    xlstest::FakeSpreadsheet::registerClass();
    db.write("Readers/XLS Reader.xml", xlstest::bundledDefinition("Readers/XLS Reader.xml"));
    db.write("Readers/Delimited Text Reader.xml",
             xlstest::bundledDefinition("Readers/Delimited Text Reader.xml"));
    // Enters the fake's program id under the identifier of the spreadsheet component, next to the
    // bundled definitions of the two readers.
    db.write("Host/Excel.xml",
             dbtest::componentXml("Run Excel Reader(on Server)", xlstest::kFakeSpreadsheetProgId,
                                  "<parameter name=\"Source\"/>", xlstest::kExcelIdentifier));
    // The comma in the first sheet name has to be written %2C, because the list of file names is
    // itself separated by commas. The numbers 3, 53 and 9 do not match the files' positions in the
    // list, which shows that tags follow the number.
    files = {data.write("3-_-a%2Cb-_-rest.csv", "k\nv3\n"), data.write("53-_-S-_-1.csv", "k\nv53\n"),
             data.write("9-_-T-_-2.csv", "k\nv9\n")};
    auto& fake = xlstest::FakeSpreadsheet::state();
    fake = xlstest::FakeSpreadsheet();
    fake.fileNames = files[0] + "," + files[1] + "," + files[2];
    fake.sources = "/data/one.xlsx,C:\\dir\\two.xls,/x/three.book.xlsx";
  }
  dbtest::TempTree db, data;
  std::vector<std::string> files;
};

TEST_F(XlsReaderCraftedFilesTest, TagsFollowTheFileNumberAndNothingOutsideTheRunFolderIsDeleted) {
  struct Row {
    const char* sourceTag;
    std::vector<std::string> tags;
  };
  // Number 3 picks the third source, /x/three.book.xlsx, though its file is first in the list; 53
  // and 9 exceed the three sources and give empty tags. "Filename" drops the last extension alone,
  // leaving "three.book". KeepCurrent keeps the text file's name with its %2C undecoded.
  const Row rows[] = {
      {"Filename", {"three.book", "", ""}},
      {"FilenameAndExtension", {"three.book.xlsx", "", ""}},
      {"FullFilename", {"/x/three.book.xlsx", "", ""}},
      {"Number", {"3", "53", "9"}},
      {"Letter", {"C", "AAA", "I"}},
      {"KeepCurrent", {"3-_-a%2Cb-_-rest", "53-_-S-_-1", "9-_-T-_-2"}},
      {"None", {"<absent>", "<absent>", "<absent>"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sourceTag);
    Ptr<quorl::CComponentDatabase> database = quorl::CComponentDatabase::open(db.path());
    Harness h(database.get());
    h.set("Source", "/data/one.xlsx");
    h.set("HasColumnNames", "true");
    h.set("SheetNameTag", "SheetName");
    h.set("SourceTag", r.sourceTag);
    Ptr<CXLSReader> reader = h.makeReader();
    const std::vector<Record> records = h.readAll(*reader);
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::string> sheets = {"a,b", "S", "T"};
    const std::vector<std::string> values = {"v3", "v53", "v9"};
    for (std::size_t i = 0; i < 3; ++i) {
      // Looked up with find so that a missing property, expected for "None", is told apart from an
      // empty one.
      auto tag = records[i].find("SourceTag");
      EXPECT_EQ(tag == records[i].end() ? "<absent>" : tag->second, r.tags[i]) << i;
      EXPECT_EQ(records[i].at("WorkSheetName"), sheets[i]);
      EXPECT_EQ(records[i].at("k"), values[i]);
    }
    // The fake wrote no run folder, so the listed files lie outside any. They must outlast every
    // row, as the next row reads the same files again.
    EXPECT_TRUE(h.lastRunFolder.empty());
    for (const std::string& f : files) EXPECT_TRUE(fs::exists(f)) << f << " was deleted";
  }
}

TEST_F(XlsReaderCraftedFilesTest, ListedFilesInsideTheRunFolderGoAndOthersStay) {
  dbtest::TempTree runTree;
  // Resolving links first gives the folder in its final form, so a temporary directory reached
  // through a link does not upset the comparison of paths.
  const std::string folder = fs::weakly_canonical(runTree.root()).string() + "/run";
  fs::create_directory(folder);
  const std::string inside = folder + "/1-_-S-_-1.csv";
  const std::string leftover = folder + "/1-_-S-_-1.csv.idx";
  for (const std::string& f : {inside, leftover}) std::ofstream(f) << "x\n";
  const std::string outsider = data.write("keep.csv", "x\n");
  // The list mixes a file from another tree, a file of the run, and a path that starts with the
  // folder but climbs out of it through "..".
  xls::deleteRunFiles(quorl::fromUtf8(outsider + "," + inside + "," + folder + "/../" +
                                      fs::path(runTree.root()).filename().string()),
                      folder);
  // The .idx file was not in the list, yet it has to go as well for the folder to disappear.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(outsider));
  EXPECT_TRUE(fs::exists(runTree.root()));
}

}  // namespace
