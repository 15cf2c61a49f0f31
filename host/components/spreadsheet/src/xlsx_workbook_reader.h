#pragma once

#include <string>

#include "quorl/spreadsheet_workbook.h"

namespace quorl::sheets {

// Reads every worksheet of an .xlsx package (a zip of XML parts).
Workbook readXlsxWorkbook(const std::string& path);

}  // namespace quorl::sheets
