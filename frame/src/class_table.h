#pragma once
// The library's class table: the eleven component classes with their ProgIDs and descriptions.

#include "quorl/array.h"
#include "quorl/library_utils.h"

namespace kex {

/// Fills row with class table row index and answers true; for any other index answers false and
/// leaves row untouched.
bool getClassTableRow(int index, CKexClassInfo& row);

/// Fills classes with every row in table order. Failures leave as a quorl::Exception carrying a
/// "BuildClassArray: ..." line.
void BuildClassArray(quorl::Array<CKexClassInfo>& classes);

/// Wide to 8-bit text: each unit below 256 becomes the byte of that value; a larger unit throws
/// "Unable to convert character 0x%x". A null text gives an empty string.
void wideToNarrow(const char16_t* wide, quorl::BaseString<char>& narrow);

}  // namespace kex
