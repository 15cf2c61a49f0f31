// Workbooks that are damaged, cut short or hold awkward cells, read through the spreadsheet
// library and through the XLS reader with the real spreadsheet component and delimited reader:
// whole workbooks that are not whole fail naming the file, one unreadable sheet fails the run
// after the others are read, and every cell text arrives as it was, however far out it lies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorl/sheet_text_file.h"
#include "quorl/spreadsheet_workbook.h"
#include "support/temp_tree.h"
#include "support/test_components.h"
#include "xls_reader_harness.h"

using testing::HasSubstr;
using xlstest::Harness;
using xlstest::Record;

namespace {

// kRelNs does two jobs: it is the namespace behind the r: prefix, and it is the stem of each
// relationship Type, which package() completes with "/worksheet" or "/officeDocument".
const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";

using Members = std::map<std::string, std::string>;

// An .xlsx package of the named sheets, each given as its sheetData content.
Members package(const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::string list, rels;
  Members members;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Numbers count from 1, and the same n ties a sheet's four mentions together: the second sheet
    // gets sheetId 2, rId2, the target worksheets/sheet2.xml and the member
    // xl/worksheets/sheet2.xml. Tests that damage one sheet rely on this numbering to find its
    // part.
    const std::string n = std::to_string(i + 1);
    list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += std::string("<Relationship Id=\"rId") + n + "\" Type=\"" + kRelNs +
            "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    // The sheet content is pasted in as it stands, so the caller has to supply well-formed XML,
    // with or without row elements.
    members["xl/worksheets/sheet" + n + ".xml"] = std::string("<worksheet xmlns=\"") + kMain +
                                                  "\"><sheetData>" + sheets[i].second +
                                                  "</sheetData></worksheet>";
  }
  // A reader finds its way from this root part to xl/workbook.xml, from there to the r:id of each
  // sheet, and through the workbook's own relationships to the sheet parts. Each damage case below
  // breaks one link of that chain.
  members["_rels/.rels"] = std::string("<Relationships xmlns=\"") + kPackageRels +
                           "\"><Relationship Id=\"r1\" Type=\"" + kRelNs +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  members["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelNs +
                               "\"><sheets>" + list + "</sheets></workbook>";
  members["xl/_rels/workbook.xml.rels"] =
      std::string("<Relationships xmlns=\"") + kPackageRels + "\">" + rels + "</Relationships>";
  return members;
}

// xmlText goes in unescaped, so "&" or "<" would have to arrive as entities. An inline string
// keeps the text in the cell itself, which spares the package a shared strings part, and
// xml:space="preserve" protects blanks, tabs and line feeds at the edges of the text.
std::string inlineCell(const std::string& reference, const std::string& xmlText) {
  return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlText +
         "</t></is></c>";
}

// The ASSERT macros need a function returning void. A failed one marks the test as failed but
// returns from this helper alone, so the calling test carries on.
void writeZip(const std::string& path, const Members& members) {
  int error = 0;
  // ZIP_TRUNCATE drops what an existing archive holds, so a test can write the same path again
  // without members of the earlier package showing through.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : members) {
    // The final 0 tells libzip not to free the buffer, which stays the property of members. Once
    // zip_file_add succeeds, the archive owns the source.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);  // reads the buffers, which outlive it
}

// Gives the message of the failure, or "no error" when the workbook reads. An exception that is
// not a std::runtime_error passes through and fails the test.
std::string readError(const std::string& path) {
  try {
    quorl::sheets::readWorkbook(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// A bare BIFF2 worksheet stream (a legacy .xls without a compound file): one LABEL per row.
std::string biff2Sheet(const std::vector<std::string>& texts) {
  // A record is a two-byte id, a two-byte length and the data, both numbers with the low byte
  // first. Id 0x0009 with four bytes of data begins 09 00 04 00. The length field limits the data
  // to 65535 bytes.
  auto record = [](std::uint16_t id, const std::string& data) {
    std::string out;
    out += static_cast<char>(id & 0xFF);
    out += static_cast<char>(id >> 8);
    out += static_cast<char>(data.size() & 0xFF);
    out += static_cast<char>(data.size() >> 8);
    return out + data;
  };
  // The explicit length of 4 is needed because the data holds zero bytes, at the first of which a
  // plain C string would end.
  std::string stream = record(0x0009, std::string("\x02\x00\x10\x00", 4));
  for (std::size_t r = 0; r < texts.size(); ++r) {
    std::string label;
    // Just the low byte of the row is written and the text length takes a single byte, so this
    // helper suits up to 256 rows and texts of up to 255 bytes.
    label += static_cast<char>(r);
    label += std::string("\x00\x00\x00\x00\x00\x00", 6);  // row high byte, column, three attribute bytes
    label += static_cast<char>(texts[r].size());
    label += texts[r];
    stream += record(0x0004, label);
  }
  // The closing record has no data and is therefore exactly four bytes, which the cut of size() -
  // 4 further down depends on.
  return stream + record(0x000A, "");
}

class XlsDamagedWorkbooksTest : public testing::Test {
 protected:
  quorl::Ptr<quorl::CComponentDatabase> db =
      quorl::CComponentDatabase::open(std::string(DRAVELIN_SOURCE_DIR) + "/examples/database");
  dbtest::TempTree tree;
};

TEST_F(XlsDamagedWorkbooksTest, CellTextsArriveExactlyAsTheyWere) {
  // _x0007_ a control character, _x000D_ a carriage return, _x005F_ a literal "_" before a text
  // that looks like an escape, U+FEFF at the start of the file, a tab, and CR LF in one cell.
  const std::string path = tree.path("cells.xlsx");
  // The cells stand directly in sheetData without row elements, so their places come from the
  // references alone. The byte order mark is a literal of its own because "b" is a hexadecimal
  // digit: written together, "\xBFb" would be read as one escape.
  writeZip(
      path,
      package({{"Cells",
                inlineCell("A1", "text") +
                    inlineCell("A2",
                               "\xEF\xBB\xBF"
                               "bom") +
                    inlineCell("A3", "bell_x0007_here") + inlineCell("A4", "cr_x000D_only") +
                    inlineCell("A5", "crlf_x000D_\nend") + inlineCell("A6", "literal _x005F_x0007_ text") +
                    inlineCell("A7", "tab\there, \"quoted\"") + inlineCell("A8", "nul_x0000_and_x001F_")}}));
  // A1 is missing here since it becomes the column name "text". The last text needs its length of
  // 8 spelled out, or it would end at the NUL after "nul".
  const std::vector<std::string> want = {
      "\xEF\xBB\xBF"
      "bom",
      "bell\x07here",
      "cr\ronly",
      "crlf\r\nend",
      "literal _x0007_ text",
      "tab\there, \"quoted\"",
      std::string("nul\0and\x1F", 8)};
  // Each delimiter also occurs inside a wanted text: the comma and the tab in A7, the underscore
  // in the decoded A6. A value therefore has to survive holding the very character that separates
  // the fields.
  for (const char* delimiter : {"Comma", "Tab", "_"}) {
    SCOPED_TRACE(delimiter);
    Harness h(db.get());
    h.set("Source", path);
    h.set("HasColumnNames", "true");
    h.set("Delimiter", delimiter);
    auto reader = h.makeReader();
    std::string failure;
    const std::vector<Record> records = h.readUntilFailure(*reader, failure);
    EXPECT_EQ(failure, "no error");
    // Stops here on a wrong count, because the loop indexes records by the positions in want.
    // Record 0 is sheet row 2, hence the i + 2 in the message.
    ASSERT_EQ(records.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(records[i].at("text"), want[i]) << "row " << i + 2;
  }
  // With CheckSyntax off as well.
  Harness h(db.get());
  h.set("Source", path);
  h.set("HasColumnNames", "true");
  h.set("CheckSyntax", "false");
  auto reader = h.makeReader();
  EXPECT_EQ(h.readAll(*reader).size(), want.size());
}

TEST_F(XlsDamagedWorkbooksTest, AFarCellCostsNoMoreThanANearOne) {
  const std::string path = tree.path("far.xlsx");
  writeZip(path, package({{"Far", "<row r=\"1\">" + inlineCell("A1", "near") + "</row><row r=\"1048576\">" +
                                      inlineCell("XFD1048576", "far") + "</row>"}}));
  const quorl::sheets::Workbook book = quorl::sheets::readWorkbook(path);
  ASSERT_EQ(book.sheets.size(), 1u);
  const quorl::sheets::Sheet& sheet = book.sheets[0];
  // The counts follow the outermost cell, 2^20 rows by 2^14 columns, while rows holds an entry for
  // just the two rows that have cells. Indexes start at 0, so row 1048576 has index 1048575 and
  // column XFD has 16383.
  EXPECT_EQ(sheet.error, "");
  EXPECT_EQ(sheet.rowCount, 1048576u);
  EXPECT_EQ(sheet.columnCount, 16384u);
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[1].index, 1048575u);
  EXPECT_EQ(sheet.rows[1].cells.at(0).column, 16383u);
  EXPECT_EQ(sheet.rows[1].cells.at(0).text, "far");
  EXPECT_THROW(sheet.grid(), std::length_error);  // the dense form would hold 2^34 cells

  // The text file, written sparsely: the first line carries every column, the empty rows are
  // one empty field, the last line ends at its cell.
  const std::string text = quorl::sheetText(sheet, ',');
  // 16384 columns need 16383 delimiters, here all after the value and in the last line all before
  // it.
  const std::string firstLine = "near" + std::string(16383, ',') + "\n";
  ASSERT_EQ(text.substr(0, firstLine.size()), firstLine);
  const std::string lastLine = std::string(16383, ',') + "far\n";
  // The 1048574 rows between the two lines take three bytes each, about 3 MB together. Were they
  // padded to full width, they would need some 17 GB.
  EXPECT_EQ(text.size(), firstLine.size() + 1048574 * 3 + lastLine.size());
  EXPECT_EQ(text.substr(text.size() - lastLine.size()), lastLine);

  // Through the reader (a sheet as wide, a little less deep): the far value lands in the last
  // column of the last record, and the rows between are records of one empty value.
  const std::string deep = tree.path("deep.xlsx");
  writeZip(deep, package({{"Far", "<row r=\"1\">" + inlineCell("A1", "near") + "</row><row r=\"20000\">" +
                                      inlineCell("XFD20000", "far") + "</row>"}}));
  Harness h(db.get());
  h.set("Source", deep);
  h.set("HasColumnNames", "false");
  auto reader = h.makeReader();
  const std::vector<Record> records = h.readAll(*reader);
  // Without column names the first row is data too, so all 20000 rows give records and the
  // properties are called Column1 to Column16384.
  ASSERT_EQ(records.size(), 20000u);
  EXPECT_EQ(records[0].at("Column1"), "near");
  EXPECT_EQ(records[0].size(), 16384u);
  // An empty row must still carry one property. The harness drops records without properties, so
  // the count above would otherwise fall to 2.
  EXPECT_EQ(records[1], (Record{{"Column1", ""}}));
  EXPECT_EQ(records.back().at("Column16384"), "far");
  EXPECT_EQ(records.back().size(), 16384u);
}

TEST_F(XlsDamagedWorkbooksTest, OneUnreadableSheetFailsTheRunAfterTheOthers) {
  const std::string path = tree.path("three.xlsx");
  Members members = package(
      {{"First", "<row>" + inlineCell("A1", "k") + "</row><row>" + inlineCell("A2", "one") + "</row>"},
       {"Broken", "<row>" + inlineCell("A1", "k") + "</row>"},
       {"Third", "<row>" + inlineCell("A1", "k") + "</row><row>" + inlineCell("A2", "three") + "</row>"}});
  // sheet2.xml belongs to "Broken". The package and its sheet list stay whole, so readWorkbook
  // returns normally and puts the message in that sheet's error field instead of throwing.
  members["xl/worksheets/sheet2.xml"] = "<worksheet><sheetData><row><c";  // cut inside a tag
  writeZip(path, members);

  const quorl::sheets::Workbook book = quorl::sheets::readWorkbook(path);
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].error, "");
  EXPECT_THAT(book.sheets[1].error, HasSubstr("sheet 'Broken' cannot be read"));
  EXPECT_THAT(book.sheets[1].error, HasSubstr(path));
  EXPECT_EQ(book.sheets[2].error, "");

  Harness h(db.get());
  h.set("Source", path);
  h.set("HasColumnNames", "true");
  h.set("SheetNameTag", "SheetName");
  auto reader = h.makeReader();
  std::string failure;
  // The capture is ended before the first ASSERT that follows, since an early return in between
  // would leave stderr captured for later tests.
  testing::internal::CaptureStderr();
  const std::vector<Record> records = h.readUntilFailure(*reader, failure);
  const std::string warnings = testing::internal::GetCapturedStderr();
  // Each readable sheet has a header row and one data row, so First and Third give one record
  // each. That the record from Third is present shows the failure was held back until the sheets
  // after the broken one had been read.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("k"), "one");
  EXPECT_EQ(records[1].at("k"), "three");
  EXPECT_EQ(records[1].at("WorkSheetName"), "Third");
  EXPECT_THAT(warnings, HasSubstr("warning: "));
  EXPECT_THAT(warnings, HasSubstr("sheet 'Broken' cannot be read"));
  EXPECT_THAT(failure, HasSubstr("1 sheet(s) could not be read"));
  EXPECT_THAT(failure, HasSubstr("sheet 'Broken' cannot be read"));
  EXPECT_THAT(failure, HasSubstr(path));
}

TEST_F(XlsDamagedWorkbooksTest, PackagesThatAreNotWholeWorkbooksFailNamingTheFile) {
  const Members whole = package({{"S", "<row>" + inlineCell("A1", "x") + "</row>"}});
  // damage alters a copy of the whole package, and part is a fragment the resulting message has to
  // contain.
  struct Case {
    const char* what;
    std::function<void(Members&)> damage;
    const char* part;
  };
  const std::vector<Case> cases = {
      {"relationships part renamed",
       [](Members& m) {
         // The content stays in the archive under another name, so this case shows that the part
         // is looked up by its exact name.
         m["xl/_rels/workbook.xml.bak"] = m["xl/_rels/workbook.xml.rels"];
         m.erase("xl/_rels/workbook.xml.rels");
       },
       "relationships part 'xl/_rels/workbook.xml.rels' is missing"},
      {"relationships part damaged",
       [](Members& m) { m["xl/_rels/workbook.xml.rels"] = "<Relationships><Rel"; }, "corrupt"},
      {"relationship of the only sheet missing",
       [](Members& m) {
         // This part is well-formed but empty. It parses, and then rId1 of the one sheet leads
         // nowhere, which leaves no sheet to read.
         m["xl/_rels/workbook.xml.rels"] = std::string("<Relationships xmlns=\"") + kPackageRels + "\"/>";
       },
       "no sheet can be read"},
      {"sheet part missing", [](Members& m) { m.erase("xl/worksheets/sheet1.xml"); },
       "is missing from the package"},
      {"no worksheet at all",
       [](Members& m) {
         m["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\"><sheets/></workbook>";
       },
       "holds no worksheet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a fresh copy keeps the damage of one case out of the next.
    Members members = whole;
    c.damage(members);
    const std::string path = tree.path("damaged.xlsx");
    writeZip(path, members);
    const std::string error = readError(path);
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_THAT(error, HasSubstr(c.part));

    Harness h(db.get());
    h.set("Source", path);
    auto reader = h.makeReader();
    std::string failure;
    // The same file through the reader: no record may come out before the failure, and the failure
    // must name the file as well.
    EXPECT_TRUE(h.readUntilFailure(*reader, failure).empty());
    EXPECT_THAT(failure, HasSubstr(path));
  }
}

TEST_F(XlsDamagedWorkbooksTest, ALegacyWorkbookCutShortIsAnError) {
  const std::string whole = biff2Sheet({"alpha", "beta", "gamma", "delta"});
  const std::string path = tree.write("whole.xls", whole);
  const quorl::sheets::Workbook book = quorl::sheets::readWorkbook(path);
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].grid(),
            (std::vector<std::vector<std::string>>{{"alpha"}, {"beta"}, {"gamma"}, {"delta"}}));

  // The stream is 79 bytes: 8 for the opening record, 17, 16, 17 and 17 for the labels, 4 for the
  // closing one. A cut at 75 falls on a record boundary and loses just the end record, 73 takes
  // two letters off "delta", 39 ends inside the "beta" record, and 9 leaves one byte of the first
  // label's header.
  for (const std::size_t cut : {whole.size() - 4, whole.size() - 6, whole.size() / 2, std::size_t{9}}) {
    SCOPED_TRACE(cut);
    const std::string cutPath = tree.write("cut.xls", whole.substr(0, cut));
    const std::string error = readError(cutPath);
    EXPECT_THAT(error, HasSubstr(cutPath));
    EXPECT_THAT(error, HasSubstr("cut short"));
  }
}

TEST_F(XlsDamagedWorkbooksTest, SharedLegacyWorkbooksCutShortAreErrors) {
  const std::filesystem::path folder =
      std::filesystem::path(DRAVELIN_SOURCE_DIR) / ".." / "shared" / "testdata" / "spreadsheets" / "xlrd";
  // The folder lies beside the source tree and may be absent, in which case the test is skipped
  // and not failed.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no folder " << folder;
  for (const char* name : {"formula_test_sjmachin.xls", "biff4_no_format_no_window2.xls"}) {
    SCOPED_TRACE(name);
    std::ifstream in(folder / name, std::ios::binary);
    ASSERT_TRUE(in);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The full file must read first, or the failures below would prove nothing about the cuts.
    EXPECT_EQ(readError(tree.write(name, bytes)), "no error");
    // Cuts at each multiple of an eighth of the size. A file of 8000 bytes is cut at 1000 to 7000,
    // while one of 8001 bytes is also cut at 8000, one byte short.
    for (std::size_t cut = bytes.size() / 8; cut < bytes.size(); cut += bytes.size() / 8) {
      SCOPED_TRACE(cut);
      const std::string path = tree.write(std::string("cut-") + name, bytes.substr(0, cut));
      // The message need only name the file, since its wording may differ with the place of the
      // cut.
      EXPECT_THAT(readError(path), HasSubstr(path));
    }
  }
}

}  // namespace
