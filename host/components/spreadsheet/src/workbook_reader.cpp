/*
 * Opens a workbook by its leading bytes, not its file extension, and passes the path to the
 * matching reader. The result is returned only if at least one sheet was read without an error.
 */
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "biff_workbook_reader.h"
#include "compound_file.h"
#include "quorl/spreadsheet_workbook.h"
#include "xlsx_workbook_reader.h"

namespace quorl::sheets {

namespace {

// A workbook none of whose sheets can be read gives nothing to pass on: an error.
Workbook withReadableSheet(const std::string& path, Workbook workbook) {
  // Handled first because the final throw takes its reason from the first sheet.
  if (workbook.sheets.empty()) throw std::runtime_error("'" + path + "' holds no worksheet that can be read");
  // One good sheet is enough; the failed ones stay in the workbook with their error text.
  for (const Sheet& sheet : workbook.sheets)
    if (sheet.error.empty()) return workbook;
  throw std::runtime_error("'" + path + "': no sheet can be read: " + workbook.sheets.front().error);
}

Workbook readByContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + path + "': no such readable file");
  std::vector<std::uint8_t> leading(8, 0);
  in.read(reinterpret_cast<char*>(leading.data()), static_cast<std::streamsize>(leading.size()));
  // A file shorter than 8 bytes leaves fewer here, so the checks see only bytes really read.
  leading.resize(static_cast<std::size_t>(in.gcount()));
  in.close();
  // "PK" 3 4 starts a zip's first entry, and "PK" 5 6 is the end record that opens an archive
  // without entries.
  if (leading.size() >= 4 && leading[0] == 'P' && leading[1] == 'K' &&
      ((leading[2] == 3 && leading[3] == 4) || (leading[2] == 5 && leading[3] == 6))) {
    return readXlsxWorkbook(path);
  }
  if (CompoundFile::hasSignature(leading) || looksLikeBiffStream(leading)) {
    return readBiffWorkbook(path, std::move(leading));
  }
  throw std::runtime_error(
      "'" + path + "' is not a workbook: it is neither a zip package (.xlsx) nor a compound file (.xls)");
}

}  // namespace

Workbook readWorkbook(const std::string& path) { return withReadableSheet(path, readByContent(path)); }

}  // namespace quorl::sheets
