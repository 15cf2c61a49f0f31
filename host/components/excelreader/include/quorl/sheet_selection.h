#pragma once
// Which sheets of a workbook a run reads: all of them, or those a "Sheets" parameter names, by
// name or by 1-based number among the worksheets, in the order named.

#include <cstddef>
#include <string>
#include <vector>

namespace quorl {

/// The indices (from 0) of the sheets picked from names (a workbook's sheet names in order). An
/// empty selection picks every sheet. A text equal to a sheet's name picks it; otherwise one of
/// decimal digits picks the sheet of that number. A sheet picked twice is read once. Anything
/// else throws std::invalid_argument naming the workbook and the sheets it has.
std::vector<std::size_t> selectSheets(const std::vector<std::string>& selection,
                                      const std::vector<std::string>& names, const std::string& workbook);

}  // namespace quorl
