#pragma once
// Real .xlsx workbooks written at test time (libxlsxwriter): every cell a text cell, empty
// texts left out.

#include <string>
#include <vector>

namespace sheetfixture {

struct SheetSpec {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};

/// Writes the workbook at path; throws std::runtime_error when libxlsxwriter fails.
void writeWorkbook(const std::string& path, const std::vector<SheetSpec>& sheets);

}  // namespace sheetfixture
