#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quorl/utf.h"

namespace quorl::sheets {

// UTF-16 code units to UTF-8, pairing surrogates; a lone surrogate becomes U+FFFD.
inline std::string utf16ToUtf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  appendUtf8(out, units.data(), units.size(), LoneSurrogate::kReplace);
  return out;
}

// 8-bit text in a Windows code page number (1252, 1251, 10000 for Mac Roman, ...) to UTF-8.
// Unknown code pages are read as Windows-1252.
std::string codePageToUtf8(const char* data, std::size_t size, unsigned codePage);

}  // namespace quorl::sheets
