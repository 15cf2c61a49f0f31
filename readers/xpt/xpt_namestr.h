#pragma once

#include <cstddef>

#include "xpt_byte_source.h"
#include "xpt_variable.h"

namespace xpt {

/// Size of a variable description in the usual layout; some writers use a 136-byte form that
/// differs only in the unused tail.
constexpr std::size_t kNamestrSize = 140;
constexpr std::size_t kShortNamestrSize = 136;

/// Fills the variable from a description of a file of `version` (5 or 8). Version 5 reads the
/// first 88 bytes (the rest of the record is not used); version 8 also the long name (bytes 88 to
/// 119, used when not blank) and the label's length (bytes 120 and 121). Big-endian numbers are
/// brought to host order.
void parseNamestr(const unsigned char* bytes, XptVariable& variable, int version = 5);

/// Reads one description of `size` bytes (140 or 136) from the source into the variable. Answers
/// false, leaving the variable untouched, when the source ends before the whole description.
bool readNamestr(XptByteSource& source, XptVariable& variable, std::size_t size = kNamestrSize,
                 int version = 5);

}  // namespace xpt
