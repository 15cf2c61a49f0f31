#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorl/spreadsheet_workbook.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSpreadsheets = fs::path(DRAVELIN_SOURCE_DIR) / ".." / "shared" / "testdata" / "spreadsheets";

// Damaged copies of real workbooks must either read or raise std::runtime_error, never crash or
// hang: truncated at many lengths, and with bytes overwritten across the file.
TEST(SpreadsheetRobustness, DamagedWorkbooksFailCleanly) {
  const fs::path originals[] = {
      kSpreadsheets / "xlrd" / "formula_test_sjmachin.xls", kSpreadsheets / "calamine" / "sst_continue.xls",
      kSpreadsheets / "xlrd" / "biff4_no_format_no_window2.xls", kSpreadsheets / "calamine" / "issues.xlsx"};
  const fs::path damaged = fs::temp_directory_path() / "sheets-damaged-workbook.bin";
  for (const auto& original : originals) {
    SCOPED_TRACE(original.filename().string());
    std::ifstream in(original, std::ios::binary);
    ASSERT_TRUE(in) << original;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<char>> variants;
    for (std::size_t length = 0; length < bytes.size(); length += bytes.size() / 23 + 1) {
      variants.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (std::size_t at = 16; at < bytes.size(); at += bytes.size() / 17 + 1) {
      std::vector<char> copy = bytes;
      for (std::size_t i = at; i < at + 64 && i < copy.size(); ++i) copy[i] = static_cast<char>(0xFF - i % 7);
      variants.push_back(std::move(copy));
    }
    for (const auto& variant : variants) {
      std::ofstream(damaged, std::ios::binary | std::ios::trunc)
          .write(variant.data(), static_cast<std::streamsize>(variant.size()));
      try {
        quorl::sheets::readWorkbook(damaged.string());
      } catch (const std::runtime_error&) {
      }
    }
  }
  fs::remove(damaged);
}

}  // namespace
