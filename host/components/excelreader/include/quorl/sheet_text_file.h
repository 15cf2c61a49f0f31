#pragma once
// One sheet written as a delimited text file. The file is named
//   <file number>-_-<sheet name>-_-<sheet number>.csv
// where the file number counts the workbooks from 1, the sheet number the workbook's sheets
// from 1, and the sheet name has every "," written as "%2C" (and "/", "\" and NUL, which a file
// name cannot hold, as "%2F", "%5C" and "%00"). The reader of the files finds the workbook and
// the sheet again from the name.

#include <cstddef>
#include <string>

#include "quorl/spreadsheet_workbook.h"

namespace quorl {

/// The file name (no folder) of a sheet's text file.
std::string sheetTextFileName(std::size_t fileNumber, const std::string& sheetName, std::size_t sheetNumber);

/// The delimiter character named by a delimiter parameter text: one character stands for
/// itself; "Comma", "Tab", "Space", "Colon" and "Semicolon" (A-Z case ignored) name theirs;
/// anything else (such as "FigureOut") gives a comma.
char sheetTextDelimiter(const std::string& text);

/// The sheet as delimited text: one line per row ("\n" ends), a field quoted (quotes doubled)
/// when it holds the delimiter, a quote, CR or LF, so the delimited text reader reads every
/// cell back as it was. A one-column row whose only field is empty is written as "".
std::string sheetText(const sheets::Sheet& sheet, char delimiter);

/// Writes text into a new file readable by the current user only; throws a quorl::Exception
/// naming the file when it exists already or cannot be written.
void writePrivateFile(const std::string& path, const std::string& text);

}  // namespace quorl
