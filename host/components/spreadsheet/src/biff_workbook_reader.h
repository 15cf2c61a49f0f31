#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorl/spreadsheet_workbook.h"

namespace quorl::sheets {

// Whether a file's first bytes are a bare BIFF record stream (a BOF record), as BIFF2-4 files are.
bool looksLikeBiffStream(const std::vector<std::uint8_t>& leadingBytes);

// Reads every worksheet of a legacy .xls workbook (BIFF2 to BIFF8 records, in an OLE2 compound
// file or bare): cell values, cached formula results, shared strings and date formats.
Workbook readBiffWorkbook(const std::string& path, std::vector<std::uint8_t> leadingBytes);

}  // namespace quorl::sheets
