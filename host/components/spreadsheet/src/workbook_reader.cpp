#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "biff_workbook_reader.h"
#include "compound_file.h"
#include "quorl/spreadsheet_workbook.h"
#include "xlsx_workbook_reader.h"

namespace quorl::sheets {

Workbook readWorkbook(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + path + "': no such readable file");
  std::vector<std::uint8_t> leading(8, 0);
  in.read(reinterpret_cast<char*>(leading.data()), static_cast<std::streamsize>(leading.size()));
  leading.resize(static_cast<std::size_t>(in.gcount()));
  in.close();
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

}  // namespace quorl::sheets
