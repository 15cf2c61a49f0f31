// Workbooks written by others, read through the XLS reader: every sheet's records must hold the
// cells of its expected sheet text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/file_bytes.h"
#include "tests/support/test_data.h"
#include "xls_reader_harness.h"

using quorl::Ptr;
using xlstest::Harness;
using xlstest::Record;

namespace {

namespace fs = std::filesystem;

// Shared test data that may not be installed; the test below is skipped when the folder is
// missing.
const fs::path kSpreadsheets = testsupport::sharedTestData("spreadsheets");

// RFC 4180 rows of an expected sheet.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // The flag any says that the current row has begun. It lets a last row without a line end be
  // kept, while a line end at the very end of the text adds no empty row: "a,b\nc" gives two rows
  // and "a\n" one.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the second is skipped: "say ""hi""" is
      // read as say "hi". A single quote ends the quoted part.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      // Set here as well, so that a last row holding nothing but an empty quoted field still
      // counts as a row.
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // Text that ends after a comma, such as "a,", still gets its empty last field here.
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

struct Case {
  const char* folder;
  const char* workbook;
};

// Workbooks with several sheets, quoted cells, dates, formulas and both file formats.
const Case kCases[] = {
    {"calamine", "issues.xlsx"}, {"calamine", "issues.xls"},       {"calamine", "any_sheets.xlsx"},
    {"calamine", "date.xls"},    {"calamine", "merge_cells.xlsx"}, {"calamine", "errors.xlsx"},
    {"xlrd", "Formate.xls"},     {"xlrd", "namesdemo.xls"},
};

// Compares the reader's output with the expected text cell by cell. Records are grouped by their
// sheet name tag first, so a record with the wrong tag shows up as a wrong count for its sheet.
TEST(XlsSharedWorkbooks, RecordsHoldTheCellsOfTheExpectedSheets) {
  SKIP_WITHOUT_FOLDER(kSpreadsheets);
  Ptr<quorl::CComponentDatabase> db =
      quorl::CComponentDatabase::open(std::string(DRAVELIN_SOURCE_DIR) + "/examples/database");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.workbook);
    const fs::path folder = kSpreadsheets / c.folder;
    // Sheet names and expected files, in workbook order, from the index.
    std::vector<std::pair<std::string, std::string>> sheets;
    // In the tab-separated index the first field is the workbook, the third the sheet name and the
    // fourth the file with the expected text. Shorter lines and those of other workbooks are
    // passed over.
    std::ifstream index(folder / "expected-index.tsv");
    for (std::string line; std::getline(index, line);) {
      std::vector<std::string> fields;
      std::stringstream in(line);
      for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
      if (fields.size() >= 4 && fields[0] == c.workbook) sheets.emplace_back(fields[2], fields[3]);
    }
    // A missing index or a workbook it doesn't list would leave nothing to compare, so that counts
    // as a failure.
    ASSERT_FALSE(sheets.empty());

    Harness h(db.get());
    h.set("Source", (folder / c.workbook).string());
    // Without column names every row is a record, the first one included, so the counts of records
    // and expected rows can be compared directly.
    h.set("HasColumnNames", "false");
    h.set("SheetNameTag", "SheetName");
    Ptr<CXLSReader> reader = h.makeReader();
    std::map<std::string, std::vector<Record>> bySheet;
    // The key is looked up before push_back moves the record away, so the sheet name is still
    // there to be read.
    for (Record& r : h.readAll(*reader)) bySheet[r["WorkSheetName"]].push_back(std::move(r));

    for (const auto& [sheet, expectedFile] : sheets) {
      SCOPED_TRACE("sheet " + sheet);
      const std::vector<std::vector<std::string>> expected =
          parseCsv(testsupport::fileBytes(folder / expectedFile));
      // A sheet that gave no records gets an empty list here, which is right when its expected
      // text is empty too.
      const std::vector<Record>& records = bySheet[sheet];
      ASSERT_EQ(records.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        for (std::size_t k = 0; k < expected[i].size(); ++k) {
          // Unnamed columns are numbered from one, so index 0 is looked up as Column1.
          auto found = records[i].find("Column" + std::to_string(k + 1));
          // A cell without a property is treated as empty, since the expected text has no way to
          // tell the two apart.
          const std::string actual = found == records[i].end() ? "" : found->second;
          EXPECT_EQ(actual, expected[i][k]) << "row " << i + 1 << " column " << k + 1;
        }
      }
    }
    EXPECT_FALSE(fs::exists(h.lastRunFolder));
  }
}

}  // namespace
