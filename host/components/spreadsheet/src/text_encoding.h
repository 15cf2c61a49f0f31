#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorl::sheets {

// Appends a code point as UTF-8; invalid code points (lone surrogates) become U+FFFD.
void appendUtf8(std::string& out, std::uint32_t codePoint);

// UTF-16 code units to UTF-8, pairing surrogates.
std::string utf16ToUtf8(const std::vector<std::uint16_t>& units);

// 8-bit text in a Windows code page number (1252, 1251, 10000 for Mac Roman, ...) to UTF-8.
// Unknown code pages are read as Windows-1252.
std::string codePageToUtf8(const char* data, std::size_t size, unsigned codePage);

}  // namespace quorl::sheets
