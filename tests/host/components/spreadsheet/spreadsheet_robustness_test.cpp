// Damaged copies of workbooks, truncated at many lengths and with bytes overwritten across the
// file: each either reads or raises std::runtime_error naming the file, never anything else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorl/spreadsheet_workbook.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_data.h"
#include "workbook_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Binary mode matters, because the damage is placed by byte offset.
std::vector<char> bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Reads damaged copies of bytes (the workbook original) from one file of folder. A zip package
/// cut short loses its central directory, so every truncated copy of one must fail.
void expectDamagedCopiesReadOrNameTheFile(const fs::path& original, const testsupport::TempFolder& folder) {
  SCOPED_TRACE(original.filename().string());
  const std::vector<char> bytes = bytesOf(original);
  ASSERT_FALSE(bytes.empty()) << original;
  // Judged by the leading bytes and not by the extension, this decides whether truncated copies
  // must fail or may also read.
  const bool zip = bytes.size() > 2 && bytes[0] == 'P' && bytes[1] == 'K';
  // The intact original has to read, or failures of its copies would say nothing about the damage.
  EXPECT_NO_THROW(quorl::sheets::readWorkbook(original.string()));

  const std::string damaged = (folder / "damaged-workbook.bin").string();
  // The temporary stream closes at the end of its statement, so the copy is complete on disk
  // before it is read. Only std::runtime_error is caught; an exception of another type leaves the
  // lambda and fails the test.
  const auto attempt = [&](const std::vector<char>& variant, bool mustFail) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc)
        .write(variant.data(), static_cast<std::streamsize>(variant.size()));
    try {
      quorl::sheets::readWorkbook(damaged);
      EXPECT_FALSE(mustFail) << "a copy cut to " << variant.size() << " of " << bytes.size() << " bytes read";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(damaged)) << variant.size() << " bytes";
    }
  };
  // The step gives at most 23 lengths, from the empty file up to just below the full size. For
  // 2300 bytes it is 101, and the lengths run 0, 101, 202 up to 2222.
  for (std::size_t length = 0; length < bytes.size(); length += bytes.size() / 23 + 1)
    attempt(std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)), zip);
  // Starting at 16 keeps the file's signature whole. Each copy has one run of up to 64 bytes
  // overwritten with values from 0xFF down to 0xF9. Such damage may hit bytes that do not matter
  // to the reader, so a successful read is accepted.
  for (std::size_t at = 16; at < bytes.size(); at += bytes.size() / 17 + 1) {
    std::vector<char> copy = bytes;
    for (std::size_t i = at; i < at + 64 && i < copy.size(); ++i) copy[i] = static_cast<char>(0xFF - i % 7);
    attempt(copy, false);
  }
}

TEST(SpreadsheetRobustness, DamagedCopiesOfAWrittenWorkbookReadOrNameTheFile) {
  testsupport::TempFolder folder("sheets");
  const std::string workbook = (folder / "written.xlsx").string();
  sheetfixture::writeWorkbook(workbook,
                              {{"Assays", {{"Compound", "IC50"}, {"K-101", "0.25"}, {"K-102", "17"}}},
                               {"Notes", {{"measured twice, averaged"}}}});
  expectDamagedCopiesReadOrNameTheFile(workbook, folder);
}

// The .xls files are not zip packages, so their shortened copies may read or fail, while those of
// the .xlsx file must fail.
TEST(SpreadsheetRobustness, DamagedCopiesOfSharedWorkbooksReadOrNameTheFile) {
  const fs::path spreadsheets = testsupport::sharedTestData("spreadsheets");
  SKIP_WITHOUT_FOLDER(spreadsheets);
  testsupport::TempFolder folder("sheets");
  for (const fs::path& original :
       {spreadsheets / "xlrd" / "formula_test_sjmachin.xls", spreadsheets / "calamine" / "sst_continue.xls",
        spreadsheets / "xlrd" / "biff4_no_format_no_window2.xls", spreadsheets / "calamine" / "issues.xlsx"})
    expectDamagedCopiesReadOrNameTheFile(original, folder);
}

TEST(SpreadsheetRobustness, ZipFailuresSayWhetherTheArchiveOrAPartIsDamaged) {
  testsupport::TempFolder folder("sheets");
  const std::string workbook = (folder / "written.xlsx").string();
  std::vector<std::vector<std::string>> rows;
  // The 400 rows make the sheet's compressed data long enough for the damaged offset below to fall
  // inside it.
  for (int r = 0; r < 400; ++r) rows.push_back({"K-" + std::to_string(r), std::to_string(r * 7)});
  sheetfixture::writeWorkbook(workbook, {{"Assays", rows}});
  const std::vector<char> bytes = bytesOf(workbook);
  // The sheet's data, well after its local header and name.
  const std::string sheet = "xl/worksheets/sheet1.xml";
  // A zip archive repeats part names in the directory at its end, so the first match is the local
  // header, which the part's data follows.
  const auto name = std::search(bytes.begin(), bytes.end(), sheet.begin(), sheet.end());
  ASSERT_NE(name, bytes.end());
  std::vector<char> damagedPart = bytes;
  // The name has 24 bytes, so the byte changed lies 224 after its start. XOR with a nonzero value
  // is sure to change it, and the directory at the end stays intact, so the archive opens and only
  // this part fails.
  damagedPart[static_cast<std::size_t>(name - bytes.begin()) + sheet.size() + 200] ^= 0x55;

  // Both messages stop at the opening bracket, which leaves the detail after it unchecked.
  const struct {
    const char* what;
    std::vector<char> bytes;
    std::string message;
  } cases[] = {
      {"cut short", std::vector<char>(bytes.begin(), bytes.begin() + 100),
       "is not a valid .xlsx workbook: cannot open it as a zip archive ("},
      {"a part's data damaged", damagedPart,
       "is a corrupt .xlsx workbook: cannot read part '" + sheet + "' ("},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::string path = (folder / "damaged.xlsx").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(row.bytes.data(), static_cast<std::streamsize>(row.bytes.size()));
    try {
      quorl::sheets::readWorkbook(path);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("'" + path + "' " + row.message));
    }
  }
}

}  // namespace
