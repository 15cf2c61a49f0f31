// "Sheets": the sheets of each workbook written, by name or number, and the failure for a sheet
// a workbook lacks.

#include "quorl/sheet_selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "quorl/constants.h"
#include "quorl/excel_reader.h"
#include "quorl/util.h"
#include "support/temp_tree.h"
#include "workbook_fixture.h"

using quorl::Ptr;
using testing::HasSubstr;

namespace {

// The sheet names of the text files a run wrote, in order ("1-_-Data-_-1.csv" gives "1:Data").
std::vector<std::string> writtenSheets(quorl::iContext& ctx) {
  std::vector<std::string> out;
  quorl::iProperty* p = ctx.getGlobalProperties()->findProperty(u"FileNames");
  if (!p) return out;
  quorl::Array<quorl::WString> files;
  quorl::util::singleStringToMultipleStrings(p->getValue()->getString(), u",", files, true);
  for (const quorl::WString& f : files) {
    const std::string name = std::filesystem::path(quorl::toUtf8(f)).filename().string();
    const std::size_t cut = name.find("-_-");
    out.push_back(name.substr(0, cut) + ":" + name.substr(cut + 3, name.find("-_-", cut + 3) - cut - 3));
  }
  return out;
}

class SheetSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    quorl::registerExcelReader();
    first = tree.path("first.xlsx");
    second = tree.path("second.xlsx");
    // A sheet named "3" is picked by its name, not as the third sheet.
    sheetfixture::writeWorkbook(first,
                                {{"Data", {{"a"}}}, {"Notes", {{"b"}}}, {"3", {{"c"}}}, {"Last", {{"d"}}}});
    sheetfixture::writeWorkbook(second, {{"Data", {{"e"}}}, {"Other", {{"f"}}}});
  }
  // Runs the component over the workbooks; answers the failure's message or "".
  std::string run(const std::string& sources, const quorl::Value* sheets, Ptr<quorl::CContext>& ctx) {
    ctx = quorl::CContext::newInstance();
    ctx->getParameters()->setString(quorl::KVR_Source, quorl::fromUtf8(sources));
    if (sheets) ctx->getParameters()->setValue(u"Sheets", sheets, 0);
    Ptr<quorl::CExcelReader> reader =
        quorl::as<quorl::CExcelReader>(quorl::newInstance(quorl::kExcelReaderProgId));
    try {
      quorl::ComponentState state = reader->onInitialize(ctx.get());
      while (state == quorl::kStateMore) {
        Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
        state = reader->onProcess(ctx.get(), record.get());
      }
      reader->onFinalize(ctx.get());
    } catch (const quorl::Exception& e) {
      return e.utf8();
    }
    return "";
  }

  dbtest::TempTree tree;
  std::string first, second;
};

TEST_F(SheetSelectionTest, NamesAndNumbersPickSheetsInTheOrderGiven) {
  struct Case {
    const char* sheets;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"Data", {"1:Data"}},        {"2", {"1:Notes"}}, {"3", {"1:3"}}, {"Last, 1", {"1:Last", "1:Data"}},
      {"Data,1,Data", {"1:Data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheets);
    Ptr<quorl::CContext> ctx;
    const quorl::StringValue sheets(quorl::fromUtf8(c.sheets));
    EXPECT_EQ(run(first, &sheets, ctx), "");
    EXPECT_EQ(writtenSheets(*ctx), c.written);
  }
  // Several values, as a host passes a parameter given more than once.
  quorl::StringArrayValue several;
  several.getArray().push_back(u"Notes");
  several.getArray().push_back(u"4");
  Ptr<quorl::CContext> ctx;
  EXPECT_EQ(run(first, &several, ctx), "");
  EXPECT_EQ(writtenSheets(*ctx), (std::vector<std::string>{"1:Notes", "1:Last"}));
  // Absent: every sheet, as before.
  EXPECT_EQ(run(second, nullptr, ctx), "");
  EXPECT_EQ(writtenSheets(*ctx), (std::vector<std::string>{"1:Data", "1:Other"}));
}

TEST_F(SheetSelectionTest, ASheetAWorkbookLacksFailsNamingItsSheets) {
  Ptr<quorl::CContext> ctx;
  const quorl::StringValue other(u"Other");
  // The second workbook has it, the first does not: the first one fails.
  const std::string message = run(first + "," + second, &other, ctx);
  EXPECT_THAT(message, HasSubstr("first.xlsx\" has no sheet \"Other\""));
  EXPECT_THAT(message, HasSubstr("its sheets are 1 \"Data\", 2 \"Notes\", 3 \"3\", 4 \"Last\""));
  const quorl::StringValue beyond(u"5");
  EXPECT_THAT(run(first, &beyond, ctx), HasSubstr("has no sheet \"5\""));
  const quorl::StringValue zero(u"0");
  EXPECT_THAT(run(first, &zero, ctx), HasSubstr("has no sheet \"0\""));
}

}  // namespace
