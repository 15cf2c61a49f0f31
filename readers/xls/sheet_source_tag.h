#pragma once
// The source tag the delimited text reader gives a record read from a sheet's text file: the
// text file's name without extension, "<file number>-_-<sheet name>-_-<rest>", the sheet name
// with every comma written as "%2C".

#include "quorl/base_string.h"

namespace xls {

struct SheetTag {
  long long fileNumber = -1;  // -1: the tag held no file number
  quorl::WString sheetName;   // commas restored
};

/// The file number and sheet name of a tag. A tag without "-_-" is not of this form and gives
/// the file number -1 and no sheet name.
SheetTag parseSheetTag(const quorl::WString& tag);

/// The letter tag of a file number: A to Z for 1 to 26, then AA, BB ... ZZ, AAA ...; empty below 1.
quorl::WString letterTag(long long fileNumber);

/// The file name of a path: everything up to its last "/" or "\" removed.
quorl::WString withoutDirectory(const quorl::WString& path);

}  // namespace xls
