// The spreadsheet-reading component: the text files it writes, where, and what it reports.

#include "quorl/excel_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "quorl/constants.h"
#include "quorl/util.h"
#include "support/temp_tree.h"
#include "tests/support/file_bytes.h"
#include "workbook_fixture.h"

using quorl::Ptr;
using quorl::W;
using quorl::WString;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

std::string global(quorl::iContext& ctx, const char16_t* name) {
  quorl::iProperty* p = ctx.getGlobalProperties()->findProperty(name);
  return p ? quorl::toUtf8(p->getValue()->getString()) : "<absent>";
}

// Splitting at each comma works for the reported paths because a comma in a sheet's name is
// written as %2C. An empty text gives an empty list.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

// Fixture with two workbooks in a temporary tree and one context. Tests set parameters on the
// context, run the reader and look at the global properties it leaves there. The context outlives
// the readers, so a second run sees what the first one reported.
class ExcelReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    quorl::registerExcelReader();
    ctx = quorl::CContext::newInstance();
    first = tree.path("first.xlsx");
    second = tree.path("second.xlsx");
    // The first workbook holds what needs care in a text file: a comma, quotes, a line break and
    // an empty cell, and a comma in the second sheet's name.
    sheetfixture::writeWorkbook(
        first, {{"Data", {{"name", "note"}, {"a,b", "say \"hi\""}, {"two\nlines", ""}}}, {"x,y", {{"1"}}}});
    sheetfixture::writeWorkbook(second, {{"Only", {{"z"}}}});
  }
  // The component is created by its identifier, as a runner creates it, so the registration made
  // in SetUp has to come first.
  Ptr<quorl::CExcelReader> make() {
    Ptr<quorl::CExcelReader> r =
        quorl::as<quorl::CExcelReader>(quorl::newInstance(quorl::kExcelReaderProgId));
    EXPECT_TRUE(r);
    return r;
  }
  // Runs the component to its end, as a runner does, and answers the records' sources.
  std::vector<std::string> run(quorl::CExcelReader& reader) {
    std::vector<std::string> sources;
    quorl::ComponentState state = reader.onInitialize(ctx.get());
    // Exceptions are not caught here: a failing workbook would skip onFinalize, which is why the
    // test of an unreadable one makes the calls itself.
    while (state == quorl::kStateMore) {
      Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
      state = reader.onProcess(ctx.get(), record.get());
      if (record->getOutcome() == 1)
        sources.push_back(
            quorl::toUtf8(record->getProperties()->getProperty(quorl::KVR_Source)->getValue()->getString()));
    }
    reader.onFinalize(ctx.get());
    return sources;
  }
  void set(const char16_t* name, const std::string& value) {
    ctx->getParameters()->setString(name, quorl::fromUtf8(value));
  }

  dbtest::TempTree tree;
  std::string first, second;
  Ptr<quorl::CContext> ctx;
};

TEST_F(ExcelReaderTest, WritesOneTextFilePerSheetIntoAPrivateFolderAndReportsThem) {
  set(quorl::KVR_Source, first + ", " + second);
  Ptr<quorl::CExcelReader> reader = make();
  EXPECT_EQ(run(*reader), (std::vector<std::string>{first, second}));

  const std::string folder = reader->runFolder();
  ASSERT_FALSE(folder.empty());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The temporary directory may be reached through a symbolic link, so it is resolved before the
  // comparison.
  EXPECT_EQ(fs::path(folder).parent_path(), fs::weakly_canonical(fs::temp_directory_path()));

  const std::vector<std::string> files = split(global(*ctx, u"FileNames"));
  ASSERT_EQ(files.size(), 3u);
  // A name is made of the workbook's number, the sheet's name and the sheet's number within its
  // workbook, both counted from 1. Sheet "x,y" is the second of the first workbook, hence 1, x%2Cy
  // and 2.
  EXPECT_EQ(files[0], folder + "/1-_-Data-_-1.csv");
  EXPECT_EQ(files[1], folder + "/1-_-x%2Cy-_-2.csv");
  EXPECT_EQ(files[2], folder + "/2-_-Only-_-1.csv");
  EXPECT_EQ(global(*ctx, u"FileNames-Src"), first + "," + second);
  ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Fields with a comma, a quote or a line break are put in quotes, and inner quotes are doubled.
  // The empty last cell leaves a comma before the line's end.
  EXPECT_EQ(testsupport::fileBytes(files[0]), "name,note\n\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",\n");
  EXPECT_EQ(testsupport::fileBytes(files[2]), "z\n");
}

TEST_F(ExcelReaderTest, FolderGoesWithTheComponentUnlessTakenOver) {
  set(quorl::KVR_Source, first);
  std::string kept, dropped;
  {
    Ptr<quorl::CExcelReader> reader = make();
    run(*reader);
    // The path is copied out because the folder is removed together with the reader at the end of
    // this block.
    dropped = reader->runFolder();
  }
  EXPECT_FALSE(fs::exists(dropped));
  {
    Ptr<quorl::CExcelReader> reader = make();
    run(*reader);
    // After taking the folder over, the caller is responsible for it: it outlives the reader, and
    // the test has to remove it.
    kept = reader->takeRunFolder();
    EXPECT_TRUE(reader->runFolder().empty());
  }
  EXPECT_TRUE(fs::exists(fs::path(kept) / "1-_-Data-_-1.csv"));
  fs::remove_all(kept);

  Ptr<quorl::CExcelReader> again = make();
  run(*again);
  const std::string before = again->runFolder();
  // The second run uses the same component, so its folder is replaced while the reader is still
  // alive.
  run(*again);
  EXPECT_FALSE(fs::exists(before)) << "a new run replaces the files of the last";
  EXPECT_TRUE(fs::exists(again->runFolder()));
}

TEST_F(ExcelReaderTest, DelimiterParameterChoosesTheTextFilesDelimiter) {
  set(quorl::KVR_Source, second);
  sheetfixture::writeWorkbook(second, {{"T", {{"a b", "c\td"}}}});
  set(u"Delimiter", "Tab");
  Ptr<quorl::CExcelReader> reader = make();
  run(*reader);
  // Quoting follows the chosen delimiter: the cell with a tab is quoted, while the one with a
  // space is left plain.
  EXPECT_EQ(testsupport::fileBytes(split(global(*ctx, u"FileNames"))[0]), "a b\t\"c\td\"\n");
}

TEST_F(ExcelReaderTest, StaleReportsAreDroppedWhenNothingIsWritten) {
  // Values that this run did not produce are planted first. With no source set nothing is written,
  // and leaving them would pass foreign paths on as this run's files.
  ctx->getGlobalProperties()->setString(u"FileNames", u"/etc/passwd");
  ctx->getGlobalProperties()->setString(u"FileNames-Src", u"x.xlsx");
  Ptr<quorl::CExcelReader> reader = make();
  EXPECT_TRUE(run(*reader).empty());
  EXPECT_EQ(global(*ctx, u"FileNames"), "<absent>");
  EXPECT_EQ(global(*ctx, u"FileNames-Src"), "<absent>");
  EXPECT_TRUE(reader->runFolder().empty());
}

TEST_F(ExcelReaderTest, UnreadableWorkbookFailsNamingItAndLeavesNoFolder) {
  const std::string bad = tree.write("bad.xlsx", "not a workbook");
  set(quorl::KVR_Source, bad);
  std::string folder;
  {
    Ptr<quorl::CExcelReader> reader = make();
    ASSERT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
    // The folder exists from onInitialize on, before any workbook is opened, so a failure in
    // onProcess has something to clean up.
    folder = reader->runFolder();
    Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
    try {
      reader->onProcess(ctx.get(), record.get());
      // ADD_FAILURE does not leave the test, so onFinalize is still called.
      ADD_FAILURE() << "no error";
    } catch (const quorl::Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr(bad));
    }
    reader->onFinalize(ctx.get());
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(global(*ctx, u"FileNames"), "<absent>");
}

}  // namespace
