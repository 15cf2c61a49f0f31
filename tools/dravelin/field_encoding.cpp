#include "field_encoding.h"

namespace dravelin {

namespace {

template <class Unit>
bool needsQuotes(const Unit* s, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const Unit c = s[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// The units' UTF-8 with each quote doubled.
char* writeDoublingQuotes(char* out, const quorl::wchar* s, std::size_t n) noexcept {
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != '"') continue;
    out = quorl::writeUtf8(out, s + from, i + 1 - from);
    *out++ = '"';
    from = i + 1;
  }
  return quorl::writeUtf8(out, s + from, n - from);
}

// The escape of a tsv special character, or 0.
inline char tsvEscape(unsigned c) noexcept {
  switch (c) {
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

}  // namespace

void appendCsvField(std::string& out, std::string_view s) {
  if (!needsQuotes(s.data(), s.size())) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendTsvField(std::string& out, std::string_view s) {
  for (char c : s) {
    if (const char e = tsvEscape(static_cast<unsigned char>(c))) {
      out += '\\';
      out += e;
    } else {
      out += c;
    }
  }
}

char* writeCsvField(char* out, const quorl::wchar* s, std::size_t n) noexcept {
  if (!needsQuotes(s, n)) return quorl::writeUtf8(out, s, n);
  *out++ = '"';
  out = writeDoublingQuotes(out, s, n);
  *out++ = '"';
  return out;
}

char* writeTsvField(char* out, const quorl::wchar* s, std::size_t n) noexcept {
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char e = tsvEscape(s[i]);
    if (!e) continue;
    out = quorl::writeUtf8(out, s + from, i - from);
    *out++ = '\\';
    *out++ = e;
    from = i + 1;
  }
  return quorl::writeUtf8(out, s + from, n - from);
}

}  // namespace dravelin
