#pragma once

#include <cstddef>
#include <string_view>

namespace xpt {

/// Text fields of transport files are single bytes read as Latin-1: each byte is the code point
/// of the same number. A zero byte ends a text.

/// The bytes of a fixed-size field up to its first zero byte.
std::string_view fieldText(const char* bytes, std::size_t size);

/// The text without tab, line feed, carriage return, space and no-break space (0xA0) at either end.
std::string_view trimText(std::string_view text);

/// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isUtf8(std::string_view bytes);

/// fieldText followed by trimText.
inline std::string_view trimmedField(const char* bytes, std::size_t size) {
  return trimText(fieldText(bytes, size));
}

}  // namespace xpt
