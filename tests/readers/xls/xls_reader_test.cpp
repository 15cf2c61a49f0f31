// The XLS reader with the real spreadsheet component and delimited text reader: records of every
// sheet, their tags, the parameters handed on, forwarding, messages, and removal of the text files.

#include "readers/xls/xls_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_tree.h"
#include "support/test_components.h"
#include "workbook_fixture.h"
#include "xls_reader_harness.h"

using quorl::Ptr;
using quorl::W;
using testing::HasSubstr;
using xlstest::Harness;
using xlstest::Record;

namespace {

namespace fs = std::filesystem;

// Opens the example database from the source tree, so these tests depend on the component
// definitions kept there. DRAVELIN_SOURCE_DIR has to be defined by the build.
quorl::Ptr<quorl::CComponentDatabase> bundledDatabase() {
  return quorl::CComponentDatabase::open(std::string(DRAVELIN_SOURCE_DIR) + "/examples/database");
}

// A missing property reads as "<absent>", which keeps it apart from a property that is there but
// empty and lets a comparison fail with a readable text.
std::string value(const Record& r, const char* name) {
  auto it = r.find(name);
  return it == r.end() ? "<absent>" : it->second;
}

// Gives each test two real workbooks in a temporary tree. Together they hold three sheets and,
// with the first row of each sheet taken as column names, four records.
class XlsReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The path is only text at this point; the books folder it lies in is made before the workbook
    // is written.
    first = tree.path("books/first.xlsx");
    second = tree.path("second.book.xlsx");
    tree.makeFolder("books");
    // The cells hold a comma, double quotes and a line break, and the second sheet's name holds a
    // comma. Each of these would split a field, a row or a list of names if it were not kept
    // together on the way through the text files.
    sheetfixture::writeWorkbook(first,
                                {{"People", {{"name", "note"}, {"a,b", "say \"hi\""}, {"two\nlines", "x"}}},
                                 {"x,y", {{"n"}, {"1"}}}});
    // The name has two dots, so removing the extension must cut at the last one: second.book.xlsx
    // gives "second.book", not "second".
    sheetfixture::writeWorkbook(second, {{"Only", {{"k"}, {"z"}}}});
  }
  dbtest::TempTree tree;
  std::string first, second;
};

// Runs the same two workbooks once for each kind of SourceTag. The records must come in the order
// of the Source list and, within a workbook, in sheet order.
TEST_F(XlsReaderTest, ReadsEverySheetAndTagsRecordsWithWorkbookAndSheet) {
  struct Row {
    const char* sourceTag;
    std::vector<std::string> tags;  // per record
  };
  // Each row lists the tags in record order: two records of People, one of "x,y" and one of Only.
  // The first three come from the first workbook, hence 1, 1, 1, 2 for Number and A, A, A, B for
  // letter; the lower-case "letter" has to be accepted too.
  const Row rows[] = {
      {"None", {"<absent>", "<absent>", "<absent>", "<absent>"}},
      {"Filename", {"first", "first", "first", "second.book"}},
      {"FilenameAndExtension", {"first.xlsx", "first.xlsx", "first.xlsx", "second.book.xlsx"}},
      {"FullFilename", {"", "", "", ""}},  // filled in below
      {"Number", {"1", "1", "1", "2"}},
      {"letter", {"A", "A", "A", "B"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sourceTag);
    Ptr<quorl::CComponentDatabase> db = bundledDatabase();
    // A new harness for each row keeps the parameters of the row before from leaking into this
    // one.
    Harness h(db.get());
    h.set("Source", first + "," + second);
    // The sheets have 3, 2 and 2 rows. The first row of each gives the names, so 7 - 3 = 4 records
    // remain.
    h.set("HasColumnNames", "true");
    h.set("SheetNameTag", "SheetName");
    h.set("SourceTag", r.sourceTag);
    Ptr<CXLSReader> reader = h.makeReader();
    const std::vector<Record> records = h.readAll(*reader);
    // Stops here on a wrong count, since the lines below index up to records[3].
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(value(records[0], "name"), "a,b");
    EXPECT_EQ(value(records[0], "note"), "say \"hi\"");
    EXPECT_EQ(value(records[1], "name"), "two\nlines");
    EXPECT_EQ(value(records[2], "n"), "1");
    EXPECT_EQ(value(records[3], "k"), "z");
    const std::vector<std::string> sheets = {"People", "People", "x,y", "Only"};
    std::vector<std::string> tags = r.tags;
    // The full paths exist only once the temporary tree is made, so they replace the empty entries
    // of the table here.
    if (std::string(r.sourceTag) == "FullFilename") tags = {first, first, first, second};
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(value(records[i], "WorkSheetName"), sheets[i]) << i;
      EXPECT_EQ(value(records[i], "SourceTag"), tags[i]) << i;
    }
    // An empty folder name would let the next check pass without proving anything, so it is ruled
    // out first.
    ASSERT_FALSE(h.lastRunFolder.empty());
    EXPECT_FALSE(fs::exists(h.lastRunFolder)) << "text files survive the run";
    // The global properties belong to the context and outlive the reader, so neither entry may
    // stay behind for a later component to find.
    EXPECT_EQ(h.context().getGlobalProperties()->findProperty(u"FileNames"), nullptr);
    EXPECT_EQ(h.context().getGlobalProperties()->findProperty(u"FileNames-Src"), nullptr);
  }
}

// With KeepCurrent the tag is the name of the text file made for the sheet, without its extension,
// instead of a name taken from the workbook. SheetNameTag is left unset to show that the sheet
// name property appears only on request.
TEST_F(XlsReaderTest, KeepCurrentLeavesTheTextFilesOwnNameAndNoSheetTagAddsNoSheetName) {
  Ptr<quorl::CComponentDatabase> db = bundledDatabase();
  Harness h(db.get());
  h.set("Source", second);
  h.set("SourceTag", "KeepCurrent");
  Ptr<CXLSReader> reader = h.makeReader();
  const std::vector<Record> records = h.readAll(*reader);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(value(records[0], "SourceTag"), "1-_-Only-_-1");
  EXPECT_EQ(value(records[0], "WorkSheetName"), "<absent>");
}

// Builds the context by hand, because this case is about a context that holds parameters and a
// database and nothing to say which parameters are declared. HasColumnNames and SheetNameTag must
// still take effect.
TEST_F(XlsReaderTest, WithoutADefinitionInItsContextEveryParameterIsHandedOn) {
  // As the command-line runner makes it: parameters and a database, no definition.
  Ptr<quorl::CComponentDatabase> db = bundledDatabase();
  Ptr<quorl::CContext> ctx = quorl::CContext::newInstance();
  ctx->setComponentDatabase(db.get());
  ctx->getParameters()->setString(u"Source", quorl::fromUtf8(second));
  ctx->getParameters()->setString(u"HasColumnNames", u"true");
  ctx->getParameters()->setString(u"SheetNameTag", u"SheetName");
  // The reader is made from its program identifier through the object factory and then cast to the
  // class under test.
  Ptr<CXLSReader> reader = quorl::as<CXLSReader>(quorl::newInstance(CXLSReader::kValues.progId));
  ASSERT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
  Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
  reader->onProcess(ctx.get(), record.get());
  // A property named "k" shows that HasColumnNames arrived: the first row became the name and "z"
  // the value.
  EXPECT_EQ(record->getProperties()->getProperty(u"k")->getValue()->getString(), W("z"));
  EXPECT_EQ(record->getProperties()->getProperty(u"WorkSheetName")->getValue()->getString(), W("Only"));
  // No harness ends this run, so the test finalises the reader itself.
  reader->onFinalize(ctx.get());
}

// Covers the two ways a run can end without onFinalize: a second onInitialize on the same reader,
// and the destruction of the reader.
TEST_F(XlsReaderTest, ANewInitialisationRemovesTheFilesOfARunThatWasNotFinalised) {
  Ptr<quorl::CComponentDatabase> db = bundledDatabase();
  Harness h(db.get());
  h.set("Source", second);
  std::string firstFolder;
  {
    // The inner block ends the reader's life before the last check, while the harness and its
    // context live on.
    Ptr<CXLSReader> reader = h.makeReader();
    ASSERT_EQ(reader->onInitialize(&h.context()), quorl::kStateMore);
    firstFolder = reader->runFolder();
    ASSERT_TRUE(fs::exists(firstFolder));
    // The second call must clear away the first run's folder and work in another one, or the check
    // below would still find the old path.
    ASSERT_EQ(reader->onInitialize(&h.context()), quorl::kStateMore);
    EXPECT_FALSE(fs::exists(firstFolder));
    // From here the variable holds the second run's folder, which no later initialisation removes;
    // that is left to the destructor.
    firstFolder = reader->runFolder();
  }
  EXPECT_FALSE(fs::exists(firstFolder)) << "destroying the reader removes its files";
}

// A database whose spreadsheet component is the test's stand-in and whose text reader is the
// recording test reader, so what the XLS reader hands on can be seen.
class XlsReaderWiringTest : public testing::Test {
 protected:
  // The log and the fake workbook keep copies of what the readers saw; they go with the test.
  void TearDown() override {
    dbtest::readerLog().reset();
    fake() = xlstest::FakeSpreadsheet();
  }
  void SetUp() override {
    xlstest::FakeSpreadsheet::registerClass();
    dbtest::registerTestComponents();
    dbtest::readerLog().reset();
    fake() = xlstest::FakeSpreadsheet();
    // These paths lead to no real file. The tests compare them as text to see which names reach
    // which reader.
    fake().fileNames = "/nowhere/1-_-S-_-1.csv";
    fake().sources = "/nowhere/book.xlsx";
  }
  static xlstest::FakeSpreadsheet& fake() { return xlstest::FakeSpreadsheet::state(); }
  // Writes the database: the XLS reader's definition with body, the stand-in and the text reader
  // when wanted.
  Ptr<quorl::CComponentDatabase> database(const std::string& xlsBody, bool withSpreadsheet = true,
                                          bool withTextReader = true) {
    // The definitions are written before the database is opened on the folder. A component that is
    // not wanted simply gets no file, which is how the tests bring about the "Could not find"
    // messages. Files of an earlier call stay in the tree unless the caller removes them.
    tree.write("XLS.xml", dbtest::componentXml("XLS Reader", CXLSReader::kValues.progId, xlsBody));
    if (withSpreadsheet)
      tree.write("Excel.xml",
                 dbtest::componentXml("Run Excel Reader(on Server)", xlstest::kFakeSpreadsheetProgId,
                                      "<parameter name=\"Source\"/><parameter name=\"Delimiter\"/>",
                                      xlstest::kExcelIdentifier));
    if (withTextReader)
      tree.write("Text.xml", dbtest::componentXml(
                                 "Delimited Text Reader", dbtest::kRecordingReaderProgId,
                                 "<parameter name=\"Source\"/><parameter name=\"Count\"><default>1</default>"
                                 "</parameter>",
                                 xlstest::kDelimitedIdentifier));
    return quorl::CComponentDatabase::open(tree.path());
  }
  // A null collection, a missing property and a property without a value all read as "<absent>",
  // so a check can name a parameter that was never handed on.
  static std::string seenText(quorl::iPropertyCollection* params, const char16_t* name) {
    quorl::iProperty* p = params ? params->findProperty(name) : nullptr;
    return p && p->getValue() ? quorl::toUtf8(p->getValue()->getString()) : "<absent>";
  }
  dbtest::TempTree tree;
};

// One parameter is visible and one is hidden, both with defaults, so a test can tell from the
// values that arrive which of them were handed on.
const char kXlsParams[] = R"(
  <parameter name="Source"/>
  <parameter name="SourceTag"><default>None</default></parameter>
  <parameter name="SheetNameTag"/>
  <parameter name="Shown"><default>yes</default></parameter>
  <parameter name="Secret" flags="Hidden"><default>no</default></parameter>)";

// Follows the parameters to both inner readers: what the spreadsheet component receives, and what
// the text reader receives after the XLS reader has replaced or added some of them.
TEST_F(XlsReaderWiringTest, HandsVisibleParametersOnAndSetsWhatTheTextReaderNeeds) {
  struct Row {
    const char* name;
    std::string delimiterDefinition;  // of the XLS reader's own "Delimiter"
    const char* sourceTag;
    const char* sheetNameTag;
    const char* textReaderDelimiter;
    const char* textReaderTag;
  };
  // The text reader is asked for Filename tags as soon as either the source tag or the sheet name
  // has to be worked out. Row two needs this for Number, row three for the sheet name alone,
  // although its SourceTag is None; the first row needs neither, so None passes through. The
  // lower-case "sheetname" counts as a request too.
  const Row rows[] = {
      {"no Delimiter parameter: Comma", "", "None", "", "Comma", "None"},
      {"own Delimiter, even hidden, reaches the spreadsheet component",
       "<parameter name=\"Delimiter\" flags=\"Hidden\"><default>Tab</default></parameter>", "Number", "",
       "Tab", "Filename"},
      {"sheet name tag asks for file name tags",
       "<parameter name=\"Delimiter\"><default>;</default></parameter>", "None", "sheetname", ";",
       "Filename"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The call counts in the log would otherwise add up over the rows, and the check for a single
    // finalize call would fail on the second.
    dbtest::readerLog().reset();
    // Writes XLS.xml again with this row's Delimiter definition, replacing that of the row before.
    Ptr<quorl::CComponentDatabase> db = database(kXlsParams + r.delimiterDefinition);
    Harness h(db.get());
    h.set("SourceTag", r.sourceTag);
    h.set("SheetNameTag", r.sheetNameTag);
    h.set("Source", "/nowhere/book.xlsx");
    // Set on the context but declared in no definition, so it must not reach the spreadsheet
    // component.
    h.set("Undeclared", "dropped");
    Ptr<CXLSReader> reader = h.makeReader();
    ASSERT_EQ(reader->onInitialize(&h.context()), quorl::kStateMore);

    quorl::iPropertyCollection* excel = fake().params.get();
    EXPECT_EQ(seenText(excel, u"Source"), "/nowhere/book.xlsx");
    EXPECT_EQ(seenText(excel, u"Shown"), "yes");
    EXPECT_EQ(seenText(excel, u"Secret"), "<absent>");
    EXPECT_EQ(seenText(excel, u"Undeclared"), "<absent>");
    // Without a Delimiter of its own the XLS reader has none to pass on, so the spreadsheet
    // component's value is checked only for the other rows. In the second row the parameter is
    // hidden and must arrive all the same, unlike Secret.
    if (!r.delimiterDefinition.empty()) {
      EXPECT_EQ(seenText(excel, u"Delimiter"), r.textReaderDelimiter);
    }

    quorl::iPropertyCollection* text = dbtest::readerLog().initParams.get();
    // The text reader gets the reported text file as its Source, not the workbook that was set on
    // the XLS reader.
    EXPECT_EQ(seenText(text, u"Source"), "/nowhere/1-_-S-_-1.csv");
    EXPECT_EQ(seenText(text, u"Delimiter"), r.textReaderDelimiter);
    EXPECT_EQ(seenText(text, u"SourceTag"), r.textReaderTag);
    EXPECT_EQ(seenText(text, u"Shown"), "yes");
    EXPECT_EQ(seenText(text, u"Secret"), "<absent>");
    // Sorting is switched off so that the files are read in the order they were reported. The type
    // is checked as well: the value has to be a Boolean, not the text "false".
    quorl::iProperty* sort = text->findProperty(u"SortSources");
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->getValue()->getType(), quorl::kBooleanType);
    EXPECT_FALSE(sort->getValue()->getBoolean());
    // The text reader is initialised with its own component information in the context, not with
    // that of the XLS reader around it.
    EXPECT_EQ(dbtest::readerLog().initInfo->getName(), W("Delimited Text Reader"));
    reader->onFinalize(&h.context());
    EXPECT_EQ(dbtest::readerLog().finalizeCalls, 1);
  }
}

// onInitialize is not called here: createIndex by itself has to run the spreadsheet component and
// initialise the text reader before it passes the keys on.
TEST_F(XlsReaderWiringTest, KeyedLookupRunsTheSetUpAgainAndForwardsToTheTextReader) {
  Ptr<quorl::CComponentDatabase> db = database(kXlsParams);
  Harness h(db.get());
  Ptr<CXLSReader> reader = h.makeReader();
  quorl::Array<quorl::WString> keys;
  keys.add(W("id"));
  reader->createIndex(&h.context(), keys, true, quorl::StringValue::classTag(), false, false);
  EXPECT_EQ(fake().runs, 1);
  EXPECT_EQ(dbtest::readerLog().initCalls, 1);
  EXPECT_EQ(dbtest::readerLog().createIndexCalls, 1);
  EXPECT_EQ(dbtest::readerLog().keyNames, keys);
  quorl::Array<Ptr<quorl::iDataRecord>> found;
  // An empty key is enough, as the test only looks at whether the call reaches the text reader and
  // its answer comes back.
  Ptr<quorl::CPropertyCollection> key = quorl::make<quorl::CPropertyCollection>();
  EXPECT_EQ(reader->getDataByKey(key.get(), found), quorl::iIndexData::kMatched);
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(dbtest::readerLog().getDataByKeyCalls, 1);
}

// Failures gather one line for each function they pass through, so an illegal SourceTag names
// GetSourceTagType as well as onInitialize. Each row lists parts that must occur in the message,
// in whatever order.
TEST_F(XlsReaderWiringTest, Messages) {
  struct Row {
    const char* name;
    bool withSpreadsheet, withTextReader;
    const char* sourceTag;
    std::vector<std::string> parts;
  };
  const Row rows[] = {
      {"no spreadsheet component",
       false,
       true,
       "None",
       {"Could not find Run Excel Reader(on Server) component '{DD58067F-AEDC-583B-9B37-FFECE13099F5}'",
        "CXLSReader::onInitialize: Dravelin exception caught"}},
      {"no text reader",
       true,
       false,
       "None",
       {"Could not find Delimited Text Reader component '{1669D4F8-DE83-51E4-8F30-3967C30C8096}'"}},
      {"unknown source tag",
       true,
       true,
       "Sheet",
       {"Illegal value for parameter 'SourceTag': Sheet",
        "CXLSReader::GetSourceTagType: Dravelin exception caught",
        "CXLSReader::onInitialize: Dravelin exception caught"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Without this the Text.xml written for the first row would still be found in the second,
    // which needs the text reader to be missing.
    fs::remove_all(tree.root());
    Ptr<quorl::CComponentDatabase> db = database(kXlsParams, r.withSpreadsheet, r.withTextReader);
    Harness h(db.get());
    h.set("SourceTag", r.sourceTag);
    Ptr<CXLSReader> reader = h.makeReader();
    const std::string message = Harness::failure([&] { reader->onInitialize(&h.context()); });
    for (const std::string& part : r.parts) EXPECT_THAT(message, HasSubstr(part));
  }
  Ptr<quorl::CComponentDatabase> db = database(kXlsParams);
  Harness h(db.get());
  Ptr<CXLSReader> reader = h.makeReader();
  Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
  // Processing before initialisation finds no text reader to forward to. The null pointer has to
  // surface as an exception with a message, not as a crash.
  const std::string message = Harness::failure([&] { reader->onProcess(&h.context(), record.get()); });
  EXPECT_THAT(message, HasSubstr("Cannot dereference a NULL pointer"));
  EXPECT_THAT(message, HasSubstr("CXLSReader::onProcess: Dravelin exception caught"));
}

// When the spreadsheet component reports no files, onInitialize answers kStateDone and leaves the
// text reader uninitialised. onFinalize is called all the same and has to manage without it.
TEST_F(XlsReaderWiringTest, NoReportedFilesMeansNothingToRead) {
  fake().fileNames = "<none>";
  Ptr<quorl::CComponentDatabase> db = database(kXlsParams);
  Harness h(db.get());
  Ptr<CXLSReader> reader = h.makeReader();
  EXPECT_EQ(reader->onInitialize(&h.context()), quorl::kStateDone);
  EXPECT_EQ(dbtest::readerLog().initCalls, 0);
  reader->onFinalize(&h.context());
}

}  // namespace
