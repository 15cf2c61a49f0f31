/*
 * Widens Latin-1 bytes to host text and measures zero-terminated wide strings, a null pointer
 * counting as length 0.
 */
#include "quorl/base_string.h"

namespace quorl {

WString fromLatin1(std::string_view bytes) {
  WString out;
  out.resize(bytes.size());
  // Going through unsigned char keeps byte 0xE9 at U+00E9 where char is signed.
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

std::size_t wlen(const wchar* s) noexcept {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace quorl
