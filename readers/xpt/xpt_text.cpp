#include "xpt_text.h"

#include <cstring>

namespace xpt {
namespace {

bool isTrimmed(char c) {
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

std::string_view trimText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isTrimmed(text[begin])) ++begin;
  while (end > begin && isTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace xpt
