#pragma once

#include <string_view>

namespace quorl::sheets {

// Whether an .xlsx number format code shows a date or time: the first section, with quoted text
// and bracketed parts other than elapsed-time fields ([h], [mm], [ss]) removed, holds an
// unescaped date or time letter (d m h y s) that is not the first character.
bool isXlsxDateFormatCode(std::string_view code);

// The built-in .xlsx number formats that show dates or times (ids 14-22 and 45-47).
bool isXlsxBuiltinDateFormat(unsigned id);

// Whether a legacy .xls number format code shows a date or time: outside quotes, escapes and
// brackets it holds more date letters than digit placeholders (0 # ?).
bool isXlsDateFormatCode(std::string_view code);

// The built-in legacy format ids that show dates or times, used when a workbook does not
// redefine them: 14-22, 27-36, 45-47, 50-58 and 71-81.
bool isXlsBuiltinDateFormat(unsigned id);

}  // namespace quorl::sheets
