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

/// The sheet as delimited text, one line per row of its extent ("\n" ends). A sheet whose extent
/// holds at most 2^24 cells is written whole: every line has a field for every column, so every
/// record gets every column (empty cells as empty texts). A larger extent (a far-away cell in an
/// otherwise small sheet) is written sparsely, so that it costs no more than its cells and rows:
/// the first line has a field for every column, every other line ends at its row's last cell
/// with text. A line without any field is written as "" (one empty field, which differs from an
/// empty line). A field is
/// quoted (quotes doubled) when it holds the delimiter, a quote or LF. What the line reader
/// would not give back as written is escaped as "_x" four hex digits "_" (a UTF-16 unit):
/// control characters other than tab and LF (CR among them), U+FEFF (read as a byte-order mark
/// at the start of a file), and the "_" of any text of that form itself (as "_x005F_"). The
/// delimited text reader with "DecodeSheetEscapes" set reads every cell text back as it was.
std::string sheetText(const sheets::Sheet& sheet, char delimiter);

/// Writes the sheet's text (as sheetText gives it) into a new file readable by the current user
/// only, a piece at a time: the whole text is never held. Fails as writePrivateFile does.
void writeSheetTextFile(const std::string& path, const sheets::Sheet& sheet, char delimiter);
/// Writes text into a new file readable by the current user only; throws a quorl::Exception
/// naming the file when it exists already or cannot be written.
void writePrivateFile(const std::string& path, const std::string& text);

}  // namespace quorl
