// Cell records of a legacy workbook whose fields lie outside their bounds (a column past the
// 256 of a sheet, a row past its rows, a string past the shared string table, a record shorter
// than its fields): the sheet fails naming the file, the sheet and the record, instead of
// dropping or changing the value.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorl/spreadsheet_workbook.h"
#include "tests/support/temp_folder.h"

namespace {

using ::testing::HasSubstr;

std::string u16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }
std::string u32(std::uint32_t v) { return u16(v & 0xffff) + u16(v >> 16); }
std::string record(unsigned id, const std::string& data) { return u16(id) + u16(data.size()) + data; }

// A bare worksheet stream (no compound file, no workbook globals) of the BIFF version given
// (0x0600: BIFF8, 0x0500: BIFF5) around the cell records.
std::string worksheet(unsigned version, const std::string& cells) {
  return record(0x0809, u16(version) + u16(0x0010) + u32(0) + u32(0)) + cells + record(0x000A, "");
}

std::string number(unsigned row, unsigned column) {
  return record(0x0203, u16(row) + u16(column) + u16(0) + std::string("\0\0\0\0\0\0\xf0\x3f", 8));  // 1.0
}
std::string rk(unsigned row, unsigned column) {
  return record(0x027E, u16(row) + u16(column) + u16(0) + u32(0x3ff00000u));
}
std::string mulrk(unsigned row, unsigned first, unsigned cells, unsigned last) {
  std::string data = u16(row) + u16(first);
  for (unsigned i = 0; i < cells; ++i) data += u16(0) + u32(0x40000000u);  // 2.0
  return record(0x00BD, data + u16(last));
}

struct Case {
  const char* what;
  std::string stream;
  const char* error;  // in the sheet's error; null: the sheet reads
};

TEST(SpreadsheetXlsRecordBounds, ACellRecordOutOfItsBoundsFailsTheSheetNamingIt) {
  const Case cases[] = {
      {"a number in the last column", worksheet(0x0600, number(0, 255)), nullptr},
      {"a number past the last column", worksheet(0x0600, number(3, 300)),
       "the NUMBER record (0x0203) at byte 16 of the workbook stream is damaged: column 300 is beyond the "
       "sheet's 256 columns"},
      {"an RK past the last column", worksheet(0x0600, rk(0, 256)), "RK record (0x027E) at byte 16"},
      {"cells in a row up to the last column", worksheet(0x0600, mulrk(0, 250, 6, 255)), nullptr},
      {"cells in a row past the last column", worksheet(0x0600, mulrk(0, 250, 10, 259)),
       "MULRK record (0x00BD) at byte 16 of the workbook stream is damaged: column 259 is beyond"},
      {"cells in a row that do not end at their last column", worksheet(0x0600, mulrk(0, 2, 3, 9)),
       "its 3 cells from column 2 do not end at its last column 9"},
      {"a BIFF5 row in bounds", worksheet(0x0500, number(16383, 0)), nullptr},
      {"a BIFF5 row past the sheet's rows", worksheet(0x0500, number(20000, 0)),
       "row 20000 is beyond the sheet's 16384 rows"},
      {"a BIFF8 row at the last row", worksheet(0x0600, number(65535, 0)), nullptr},
      {"a number record cut short", worksheet(0x0600, record(0x0203, u16(0) + u16(0) + u16(0) + u32(0))),
       "it is 10 bytes long, shorter than its 14"},
      {"a shared string past the table", worksheet(0x0600, record(0x00FD, u16(0) + u16(0) + u16(0) + u32(5))),
       "its string 5 is beyond the 0 strings of the shared string table"},
      {"a good cell after a damaged one", worksheet(0x0600, number(0, 0) + number(1, 999)), "column 999"},
  };
  const testsupport::TempFolder folder("xls-bounds");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.write("sheet.xls", c.stream);
    if (!c.error) {
      const quorl::sheets::Workbook book = quorl::sheets::readWorkbook(path);
      ASSERT_EQ(book.sheets.size(), 1u);
      EXPECT_EQ(book.sheets[0].error, "");
      EXPECT_FALSE(book.sheets[0].rows.empty());
      continue;
    }
    // The workbook's only sheet fails, and with it the workbook: nothing of it is passed on.
    try {
      quorl::sheets::readWorkbook(path);
      ADD_FAILURE() << "the workbook read";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("sheet 'Sheet 1' cannot be read"));
      EXPECT_THAT(e.what(), HasSubstr("'" + path + "' is a corrupt workbook"));
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
}

}  // namespace
