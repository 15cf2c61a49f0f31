/*
 * Unpacks the binary description of a variable, with its fields at fixed offsets, into an
 * XptVariable. readNamestr peeks at the bytes and parses them only when the description is whole;
 * parseNamestr has no length check of its own and relies on its caller for that.
 */
#include "xpt_namestr.h"

#include <cstring>

#include "quorl/math_utils.h"
#include "xpt_text.h"

namespace xpt {
namespace {

// memcpy is used because the field may not be aligned for a direct read. The stored bytes 00 8C
// come out as 140.
std::int16_t int16At(const unsigned char* bytes, std::size_t offset) {
  std::int16_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return vcMathUtils::reverseBytes(value);
}

std::int32_t int32At(const unsigned char* bytes, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return vcMathUtils::reverseBytes(value);
}

std::string textAt(const unsigned char* bytes, std::size_t offset, std::size_t size) {
  return std::string(trimmedField(reinterpret_cast<const char*>(bytes) + offset, size));
}

}  // namespace

void parseNamestr(const unsigned char* bytes, XptVariable& variable, int version) {
  variable.type = int16At(bytes, 0);
  variable.length = int16At(bytes, 4);
  variable.number = int16At(bytes, 6);
  variable.name = textAt(bytes, 8, 8);
  variable.label = textAt(bytes, 16, 40);
  variable.format = textAt(bytes, 56, 8);
  variable.formatLength = int16At(bytes, 64);
  variable.formatDecimals = int16At(bytes, 66);
  variable.justification = int16At(bytes, 68);
  variable.informat = std::string(fieldText(reinterpret_cast<const char*>(bytes) + 72, 8));
  variable.informatLength = int16At(bytes, 80);
  variable.informatDecimals = int16At(bytes, 82);
  variable.position = int32At(bytes, 84);
  if (version >= 8) {
    const std::string longName = textAt(bytes, 88, 32);
    // A blank long name leaves the eight-byte name in place.
    if (!longName.empty()) variable.name = longName;
    variable.labelLength = int16At(bytes, 120);
  }
  // Has to come after the format is set, since the pattern is looked up by it.
  variable.dateTime = findDateTimePattern(variable.format);
}

bool readNamestr(XptByteSource& source, XptVariable& variable, std::size_t size, int version) {
  const std::string_view bytes = source.peek(size);
  if (bytes.size() < size) {
    // The partial description is consumed too, so nothing of it is read again as something else.
    source.skip(bytes.size());
    return false;
  }
  // The version 8 fields reach to byte 121, so a description under 122 bytes is read with the
  // version 5 fields only.
  parseNamestr(reinterpret_cast<const unsigned char*>(bytes.data()), variable, size >= 122 ? version : 5);
  source.skip(size);
  return true;
}

}  // namespace xpt
