/*
 * Compares the CSV of every indexed shared workbook with a stored expected file. Each folder's
 * index is parsed into lines, which are grouped by workbook so that a workbook is read once and
 * its sheets are then compared by position. A workbook whose index line carries an error must fail
 * to read instead. Sheets listed as known differences must keep differing, so an entry that no
 * longer applies fails the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorl/spreadsheet_workbook.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSpreadsheets = testsupport::sharedTestData("spreadsheets");

struct IndexLine {
  std::string workbook;
  std::string sheetName;
  std::string expectedCsv;
  std::string workbookError;
};

// Empty fields are kept, since the columns are found by position: "a", two tabs and "b" give three
// fields, and a tab at the end gives a last empty one.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::vector<IndexLine> readIndex(const fs::path& file) {
  std::ifstream in(file);
  std::vector<IndexLine> lines;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto fields = splitTabs(line);
    // The last column used is fields[6], so a line with fewer than seven fields is passed over
    // without a failure.
    if (fields.size() < 7) continue;
    lines.push_back(IndexLine{fields[0], fields[2], fields[3], fields[6]});
  }
  return lines;
}

// The first line where two CSV texts differ, for a readable failure message.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  std::istringstream a(actual), e(expected);
  std::string lineA, lineE;
  for (int number = 1;; ++number) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreE = static_cast<bool>(std::getline(e, lineE));
    // std::getline drops the line feed, so texts that differ only in a final line feed run out
    // together without a differing line.
    if (!moreA && !moreE) return "only line ends differ";
    if (!moreA || !moreE || lineA != lineE) {
      return "line " + std::to_string(number) + "\n  ours:     " + (moreA ? lineA : "<end>") +
             "\n  expected: " + (moreE ? lineE : "<end>");
    }
  }
}

// Sheets whose expected CSV we knowingly do not reproduce, with the reason.
struct KnownDifference {
  const char* folder;
  const char* workbook;
  const char* sheet;
  const char* reason;
};

const KnownDifference kKnownDifferences[] = {
    {"readxl", "los-angeles-arrests-xlsx.xlsx", "Sheet1",
     "its styles part is not at xl/styles.xml; we find it through the workbook relationships and show "
     "the DOB column as dates, the expected file has the raw serials"},
};

// Folder, workbook and sheet must all match. The pointer refers to the static table, and null
// means that the sheet has to match its expected file.
const KnownDifference* knownDifference(const std::string& folder, const IndexLine& line) {
  for (const auto& known : kKnownDifferences) {
    if (folder == known.folder && line.workbook == known.workbook && line.sheetName == known.sheet)
      return &known;
  }
  return nullptr;
}

TEST(SpreadsheetExpectedCsv, EveryIndexedSheetMatchesItsExpectedCsv) {
  SKIP_WITHOUT_FOLDER(kSpreadsheets);
  std::size_t folders = 0;
  for (const auto& folderEntry : fs::directory_iterator(kSpreadsheets)) {
    const fs::path index = folderEntry.path() / "expected-index.tsv";
    if (!fs::exists(index)) continue;
    ++folders;
    const std::string folder = folderEntry.path().filename().string();
    // Lines of one workbook are adjacent; read each workbook once.
    std::map<std::string, std::vector<IndexLine>> byWorkbook;
    // Appending keeps the index order within a workbook, which the comparison of sheet names below
    // depends on.
    for (auto& line : readIndex(index)) byWorkbook[line.workbook].push_back(line);
    for (const auto& [name, lines] : byWorkbook) {
      SCOPED_TRACE(folder + "/" + name);
      const std::string path = (folderEntry.path() / name).string();
      // The first line speaks for the whole workbook: an error there means that no sheet is
      // compared, only that reading throws a std::runtime_error whose message holds the path.
      if (!lines.front().workbookError.empty()) {
        try {
          quorl::sheets::readWorkbook(path);
          ADD_FAILURE() << "expected an error like: " << lines.front().workbookError;
        } catch (const std::runtime_error& error) {
          EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        continue;
      }
      quorl::sheets::Workbook workbook;
      try {
        workbook = quorl::sheets::readWorkbook(path);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot read: " << error.what();
        continue;
      }
      std::vector<std::string> expectedNames, actualNames;
      for (const auto& line : lines) expectedNames.push_back(line.sheetName);
      for (const auto& sheet : workbook.sheets) actualNames.push_back(sheet.name);
      EXPECT_EQ(actualNames, expectedNames);
      // A differing number of sheets has been reported above without ending the test, so both
      // sizes limit the loop.
      for (std::size_t i = 0; i < lines.size() && i < workbook.sheets.size(); ++i) {
        SCOPED_TRACE("sheet " + lines[i].sheetName);
        std::ostringstream csv;
        quorl::sheets::writeSheetCsv(workbook.sheets[i], csv);
        const std::string expected = testsupport::fileBytes(folderEntry.path() / lines[i].expectedCsv);
        if (const KnownDifference* known = knownDifference(folder, lines[i])) {
          if (csv.str() == expected)
            ADD_FAILURE() << "now matches; drop it from the known differences: " << known->reason;
          continue;
        }
        if (csv.str() != expected) ADD_FAILURE() << "CSV differs at " << firstDifference(csv.str(), expected);
      }
    }
  }
  // Without this, a data folder that holds no index would pass with nothing compared.
  EXPECT_GT(folders, 0u);
}

}  // namespace
