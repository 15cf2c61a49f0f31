/*
 * Writes small xlsx packages to disk as zip files and compares what quorl::sheets reads from them
 * with expected CSV text, grids or error messages. package() supplies a complete one-sheet
 * workbook whose parts a test can replace by name, and ZipFixture turns that map into a file. A
 * fixture must stay alive until the read is over, because its folder goes with it. The s and t="s"
 * numbers in the cells are indexes into the default styles and shared strings, so changing those
 * parts changes what the cases mean.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorl/spreadsheet_workbook.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves both as the namespace of the r:id attributes and as the stem of the relationship types,
// which add "/worksheet", "/styles" and so on.
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Writes a zip file holding the given members (name -> content) in a folder removed afterwards.
class ZipFixture {
 public:
  explicit ZipFixture(const std::map<std::string, std::string>& members) {
    path_ = (folder_ / "fixture.xlsx").string();
    int error = 0;
    zip_t* archive = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // Throwing here still removes the folder, since folder_ is already constructed.
    if (archive == nullptr) throw std::runtime_error("cannot create fixture zip");
    // libzip reads the buffers only at zip_close, so they must not move before then.
    contents_.reserve(members.size());
    for (const auto& [name, content] : members) {
      contents_.push_back(content);
      // The last argument 0 tells libzip not to free the buffer: contents_ keeps ownership.
      zip_source_t* source = zip_source_buffer(archive, contents_.back().data(), contents_.back().size(), 0);
      zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
  }
  const std::string& path() const { return path_; }

 private:
  // Declared before path_, which the constructor derives from it.
  testsupport::TempFolder folder_{"sheets-fixture"};
  std::string path_;
  std::vector<std::string> contents_;
};

// A one-sheet package around the given sheetData content; extra members are added or replace
// the defaults.
std::map<std::string, std::string> package(const std::string& sheetData,
                                           std::map<std::string, std::string> extra = {}) {
  // The parts form a chain: _rels/.rels leads to the workbook, whose sheet id rS leads to
  // worksheets/data.xml, relative to xl/. Shared string 0 is "zero", 1 is empty and 2 is "rich",
  // joined from two runs without the phonetic text. Cell styles count within cellXfs, so s="1" is
  // the custom date format; counting the cellStyleXfs entry too would shift each index by one.
  std::map<std::string, std::string> members = {
      {"_rels/.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"r1\" Type=\"") +
           kRelNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelNs +
                              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rS\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rS\" Type=\"") +
           kRelNs + "/worksheet\" Target=\"worksheets/data.xml\"/>" + "<Relationship Id=\"rT\" Type=\"" +
           kRelNs + "/sharedStrings\" Target=\"strings.xml\"/>" + "<Relationship Id=\"rY\" Type=\"" + kRelNs +
           "/styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/strings.xml", std::string("<sst xmlns=\"") + kMain +
                             "\"><si><t>zero</t></si><si><t></t></si>"
                             "<si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>PHONETIC</t></rPh></si></sst>"},
      {"xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain +
                            "\"><numFmts><numFmt numFmtId=\"170\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts>"
                            "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
                            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/><xf numFmtId=\"10\"/>"
                            "<xf numFmtId=\"21\"/></cellXfs></styleSheet>"},
      {"xl/worksheets/data.xml", std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + sheetData +
                                     "</sheetData></worksheet>"},
  };
  // Assignment, not insert: insert would keep the default when the name is already there.
  for (auto& [name, content] : extra) members[name] = content;
  return members;
}

// Any sheet count but one comes back as a marker such as "<2 sheets>", so the caller's comparison
// fails showing the count and sheets[0] is not touched on an empty list.
std::string csvOfOnlySheet(const std::string& path) {
  const quorl::sheets::Workbook workbook = quorl::sheets::readWorkbook(path);
  if (workbook.sheets.size() != 1) return "<" + std::to_string(workbook.sheets.size()) + " sheets>";
  std::ostringstream out;
  quorl::sheets::writeSheetCsv(workbook.sheets[0], out);
  return out.str();
}

// In the first case row 2 starts at C2, so its next cell is D2 and each line gets four fields. The
// row marked 4 leaves row 3 as an empty line ",,,", and the unmarked row after it becomes row 5.
// In the errors case only A1 and the error in B2 count, which gives two rows of two fields; C1 and
// D3 hold no value and widen nothing.
TEST(SpreadsheetXlsxFixture, CellValuesPositionsAndGridExtent) {
  const struct {
    const char* what;
    // Goes between the sheetData tags as it stands. The inline text has _x000D_ before a line
    // feed, which reads as a carriage return and line feed, and its outer spaces survive through
    // xml:space.
    const char* sheetData;
    // Serial 44197 is 2021-01-01. A time format on 0.75 gives 18:00:00 alone, while 1.75 has a
    // whole day in it and so gets the date 1900-01-01 as well. The twenty-digit number keeps all
    // its digits, which a double could not hold.
    const char* csv;
  } cases[] = {
      {"cells and rows without r count on from the previous one",
       "<row><c><v>1</v></c><c><v>2</v></c></row><row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>"
       "<row r=\"4\"><c><v>5</v></c></row><row><c><v>6</v></c></row>",
       "1,2,,\n,,3,4\n,,,\n5,,,\n6,,,\n"},
      {"shared, rich and empty strings; an empty string does not extend the grid",
       "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>2</v></c>"
       "<c r=\"C1\" t=\"s\"><v>1</v></c></row><row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c></row>",
       "zero,rich\n"},
      {"errors are empty but extend the grid; formulas without a value do not",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f>1/0</f></c></row>"
       "<row r=\"2\"><c r=\"B2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"
       "<row r=\"3\"><c r=\"D3\" s=\"1\"/></row>",
       "1,\n,\n"},
      {"booleans, formula text, inline text with escapes, numbers",
       "<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c>"
       "<c r=\"C1\" t=\"str\"><f>\"a\"</f><v>a,b</v></c>"
       "<c r=\"D1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x_x000D_\ny </t></is></c>"
       "<c r=\"E1\"><v>2.50</v></c><c r=\"F1\"><v>1E-7</v></c><c r=\"G1\"><v>12345678901234567890</v></c>"
       "<c r=\"H1\" s=\"2\"><v>0.25</v></c></row>",
       "True,False,\"a,b\",\" x\r\ny \",2.5,1e-07,12345678901234567890,0.25\n"},
      {"dates through custom and built-in formats; times of day alone",
       "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44197</v></c><c r=\"B1\" s=\"3\"><v>0.75</v></c>"
       "<c r=\"C1\" s=\"3\"><v>1.75</v></c><c r=\"D1\" t=\"d\"><v>2021-01-01T10:10:10</v></c></row>",
       "2021-01-01 00:00:00,18:00:00,1900-01-01 18:00:00,2021-01-01 10:10:10\n"},
      {"a sheet with no values", "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A named object for each case: a temporary would take its folder away before the path is
    // read.
    ZipFixture fixture(package(c.sheetData));
    EXPECT_EQ(csvOfOnlySheet(fixture.path()), c.csv);
  }
}

// Three sheets are listed but two are expected, in the order of the workbook part, because the
// chartsheet is left out.
TEST(SpreadsheetXlsxFixture, SheetOrderPrefixesAndChartsheets) {
  // Prefixed elements, a prefixed relationship id, sheets listed in a different order than their
  // part names, a chartsheet in between and a 1904 date system.
  const std::string workbook = std::string("<x:workbook xmlns:x=\"") + kMain +
                               "\"><x:workbookPr date1904=\"true\"/><x:sheets>"
                               "<x:sheet name=\"Second part\" sheetId=\"1\" q:id=\"rB\" xmlns:q=\"" +
                               kRelNs + "\"/><x:sheet name=\"Chart\" sheetId=\"3\" q:id=\"rC\" xmlns:q=\"" +
                               kRelNs +
                               "\"/><x:sheet name=\"First part\" sheetId=\"2\" q:id=\"rA\" xmlns:q=\"" +
                               kRelNs + "\"/></x:sheets></x:workbook>";
  // The targets come in three forms: from the package root, climbing with "..", and relative to
  // xl/. Both worksheet targets must resolve into xl/worksheets/. No shared strings are related
  // here, and the cells need none.
  const std::string rels =
      std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
      "<Relationship Id=\"rA\" Type=\"" + kRelNs + "/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>" +
      "<Relationship Id=\"rB\" Type=\"" + kRelNs + "/worksheet\" Target=\"../xl/worksheets/sheet2.xml\"/>" +
      "<Relationship Id=\"rC\" Type=\"" + kRelNs + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>" +
      "<Relationship Id=\"rY\" Type=\"" + kRelNs + "/styles\" Target=\"styles.xml\"/></Relationships>";
  // The argument continues the open cell tag, so it carries the attributes, the closing bracket
  // and then the content.
  auto sheet = [](const std::string& cell) {
    return std::string("<s:worksheet xmlns:s=\"") + kMain + "\"><s:sheetData><s:row><s:c" + cell +
           "</s:c></s:row></s:sheetData></s:worksheet>";
  };
  // The default worksheets/data.xml stays in the zip, but no relationship leads to it, so it must
  // not appear as a sheet.
  ZipFixture fixture(
      package("", {{"xl/workbook.xml", workbook},
                   {"xl/_rels/workbook.xml.rels", rels},
                   {"xl/worksheets/sheet1.xml", sheet(" s=\"1\"><s:v>1</s:v>")},
                   {"xl/worksheets/sheet2.xml", sheet(" t=\"inlineStr\"><s:is><s:t>two</s:t></s:is>")},
                   {"xl/chartsheets/sheet1.xml", "<chartsheet/>"}}));
  const quorl::sheets::Workbook result = quorl::sheets::readWorkbook(fixture.path());
  // Fatal on a mismatch, because the lines below index both sheets.
  ASSERT_EQ(result.sheets.size(), 2u);
  EXPECT_EQ(result.sheets[0].name, "Second part");
  EXPECT_EQ(result.sheets[0].grid(), (std::vector<std::vector<std::string>>{{"two"}}));
  EXPECT_EQ(result.sheets[1].name, "First part");
  // In the 1904 system serial 0 is 1904-01-01, so serial 1 with date style 1 is the day after.
  EXPECT_EQ(result.sheets[1].grid(), (std::vector<std::vector<std::string>>{{"1904-01-02 00:00:00"}}));
}

// A document type declaration must be refused outright, so the entity is not expanded. Index 9
// lies past the three default shared strings.
TEST(SpreadsheetXlsxFixture, BrokenPackagesRaiseErrorsNamingTheFile) {
  const struct {
    const char* what;
    // A whole package rather than sheet content, so that the last case can do without the default
    // parts.
    std::map<std::string, std::string> members;
    const char* messagePart;
  } cases[] = {
      {"external entity in a sheet",
       package("", {{"xl/worksheets/data.xml",
                     "<!DOCTYPE w [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><worksheet><sheetData><row><c "
                     "t=\"inlineStr\"><is><t>&e;</t></is></c></row></sheetData></worksheet>"}}),
       "document type declarations are not allowed"},
      {"malformed sheet XML", package("<row><c><v>1</v></row>"),
       "malformed XML in part 'xl/worksheets/data.xml'"},
      {"shared string index past the table", package("<row><c t=\"s\"><v>9</v></c></row>"),
       "shared string 9"},
      {"zip without a workbook part", {{"hello.txt", "hello"}}, "no workbook part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipFixture fixture(c.members);
    try {
      quorl::sheets::readWorkbook(fixture.path());
      // Reached only if the read did not throw; it records the failure and the loop goes on to the
      // next case.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      // The message must hold the full path as well as the cause, so that a user can tell which
      // file failed.
      EXPECT_NE(message.find(fixture.path()), std::string::npos) << message;
      EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
  }
}

}  // namespace
