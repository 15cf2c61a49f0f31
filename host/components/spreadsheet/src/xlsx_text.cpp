/*
 * Replaces each escape in a string by its character and copies every other byte as it is.
 * Neighbouring escapes are gathered as UTF-16 units and converted together, because a character
 * beyond U+FFFF is written as two of them.
 */
#include "xlsx_text.h"

#include <cstdint>
#include <vector>

#include "text_encoding.h"

namespace quorl::sheets {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape starting at text[pos], or -1.
int escapeAt(const std::string& text, std::size_t pos) {
  // The length test runs first, so text[pos + 6] stays within the string.
  if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') return -1;
  int value = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::string decodeXlsxEscapes(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::vector<std::uint16_t> units;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const int unit = escapeAt(text, pos);
    if (unit < 0) {
      // An ordinary byte ends the run: "_xD83D__xDE00_!" converts both units in one call before
      // '!' is appended.
      if (!units.empty()) {
        out += utf16ToUtf8(units);
        units.clear();
      }
      out.push_back(text[pos++]);
      continue;
    }
    units.push_back(static_cast<std::uint16_t>(unit));
    pos += 7;
  }
  if (!units.empty()) out += utf16ToUtf8(units);
  return out;
}

}  // namespace quorl::sheets
