// Spreadsheets (host spreadsheet library): the input as a workbook file, xlsx (zip) or xls
// (compound file) by content, read with readWorkbook and every sheet written as CSV.

#include <sstream>
#include <stdexcept>

#include "fuzz_support.h"
#include "quorl/spreadsheet_workbook.h"

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::scratchFile({reinterpret_cast<const char*>(data), size}, ".xlsx");
  try {
    quorl::sheets::Workbook book = quorl::sheets::readWorkbook(path);
    for (const quorl::sheets::Sheet& sheet : book.sheets) {
      // Sheets are held sparsely; their whole extent as CSV only while it stays small.
      if (sheet.columnCount != 0 && sheet.rowCount > (std::size_t{1} << 20) / sheet.columnCount) continue;
      std::ostringstream csv;
      quorl::sheets::writeSheetCsv(sheet, csv);
    }
  } catch (const std::runtime_error&) {
    // A damaged workbook: a clean failure.
  }
  return 0;
}
