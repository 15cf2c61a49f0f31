/*
 * Converts 8-bit text to UTF-8 through iconv, replacing bytes that cannot be converted instead of
 * failing.
 */
#include "text_encoding.h"

#include <iconv.h>

#include <string_view>

#include "quorl/utf.h"

namespace quorl::sheets {

namespace {

std::string iconvName(unsigned codePage) {
  switch (codePage) {
    case 367:
      return "ASCII";
    case 10000:
      return "MACINTOSH";
    case 32768:
      return "MACINTOSH";
    case 32769:
      return "CP1252";
    // 1200 is the Windows number for UTF-16, but the input here is single bytes, so it is read as
    // Windows-1252.
    case 1200:
      return "CP1252";
    default:
      return "CP" + std::to_string(codePage);
  }
}

bool isAscii(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string codePageToUtf8(const char* data, std::size_t size, unsigned codePage) {
  // ASCII is already valid UTF-8, so no converter is opened.
  if (isAscii(data, size)) return std::string(data, size);
  iconv_t converter = iconv_open("UTF-8", iconvName(codePage).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "CP1252");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(data, size);
  std::string out;
  std::string input(data, size);
  char* in = input.data();
  std::size_t inLeft = size;
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    // iconv also returns -1 when the buffer is full, but then it has produced output and the next
    // turn resumes where it stopped. Only a failure with no output means the byte at the front is
    // stuck. Skipping it guarantees that the loop ends.
    if (result == static_cast<std::size_t>(-1) && outLeft == sizeof buffer && inLeft > 0) {
      // A byte with no mapping: keep going with a replacement character.
      appendUtf8(out, kReplacementCharacter);
      ++in;
      --inLeft;
    }
  }
  iconv_close(converter);
  return out;
}

}  // namespace quorl::sheets
