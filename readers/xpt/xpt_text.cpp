/*
 * Cuts a stored field down to its text and tells whether bytes decode as UTF-8. The two cutting
 * functions return views into the caller's bytes and copy nothing, so that buffer must outlive the
 * result.
 */
#include "xpt_text.h"

#include <cstdint>
#include <cstring>

namespace xpt {
namespace {

bool isTrimmed(char c) {
  // Without the cast, 0xA0 would be negative where char is signed and would miss its case.
  switch (static_cast<unsigned char>(c)) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case 0xA0:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view fieldText(const char* bytes, std::size_t size) {
  const void* zero = std::memchr(bytes, 0, size);
  return {bytes, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : size};
}

bool isUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t units;
    std::uint32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
      units = 2, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      units = 3, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      units = 4, value = c & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is refused,
    // not read past.
    if (static_cast<std::size_t>(end - p) < units) return false;
    for (std::size_t i = 1; i < units; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 gets here with value 0 and is refused as overlong; two-byte forms need no check,
    // since C2 already gives at least 0x80.
    if ((units == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (units == 4 && (value < 0x10000 || value > 0x10FFFF))) {
      return false;
    }
    p += units;
  }
  return true;
}

std::string_view trimText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isTrimmed(text[begin])) ++begin;
  while (end > begin && isTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace xpt
