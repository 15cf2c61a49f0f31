/*
 * Escapes field text for csv and tsv in two parallel ways: the append functions grow a std::string
 * byte by byte, while the write functions fill a buffer the caller has sized with fieldRoom and
 * return its new end. The write functions check no bounds. They pass the runs between special
 * characters to writeUtf8 whole, so text without any is converted in one call.
 */
#include "field_encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravelin {

namespace {

// The place of the first unit at s that is one of the four, or n; eight units at a time where
// the compiler targets SSE2.
template <quorl::wchar A, quorl::wchar B, quorl::wchar C, quorl::wchar D>
std::size_t firstOf(const quorl::wchar* s, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(A)), _mm_cmpeq_epi16(v, _mm_set1_epi16(B))),
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(C)), _mm_cmpeq_epi16(v, _mm_set1_epi16(D))));
    // The byte mask holds two bits per unit, hence the halving: a first hit at unit 3 sets bits 6
    // and 7, ctz gives 6, and the answer is i + 3.
    if (const int mask = _mm_movemask_epi8(hits))
      return i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
  }
#endif
  for (; i < n; ++i)
    if (s[i] == A || s[i] == B || s[i] == C || s[i] == D) return i;
  return n;
}

bool needsQuotes(const char* s, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

bool needsQuotes(const quorl::wchar* s, std::size_t n) noexcept {
  return firstOf<',', '"', '\r', '\n'>(s, n) != n;
}

// The units' UTF-8 with each quote doubled.
char* writeDoublingQuotes(char* out, const quorl::wchar* s, std::size_t n) noexcept {
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != '"') continue;
    // The run includes the quote itself, so the one appended next makes the pair. A doubled quote
    // takes 2 bytes for one unit, within the 3 that fieldRoom allows.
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
    // Bytes of a multibyte UTF-8 character are all 0x80 or above, so none is mistaken for a
    // special character.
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
  // firstOf answers relative to from. With no hit it returns n - from, which makes i equal n and
  // ends the loop, leaving the tail to the last call.
  for (std::size_t i; (i = from + firstOf<'\t', '\n', '\r', '\\'>(s + from, n - from)) < n; from = i + 1) {
    out = quorl::writeUtf8(out, s + from, i - from);
    *out++ = '\\';
    *out++ = tsvEscape(s[i]);
  }
  return quorl::writeUtf8(out, s + from, n - from);
}

}  // namespace dravelin
