#include "quorl/utf.h"

#include <cstdint>

#include "quorl/unit_scan.h"

namespace quorl {

namespace {

// Bytes a UTF-8 sequence needs after its lead byte, 0 for a byte that cannot lead one.
inline int utf8Trail(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return 0;
}

// Valid range of the first continuation byte after a lead (the rest are 80..BF).
inline bool validSecond(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

std::size_t decodeUtf8Leniently(const unsigned char* p, std::size_t n, bool final, wchar* out,
                                std::size_t& units) {
  wchar* const start = out;
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII sixteen and eight bytes at a time.
    while (i + 16 <= n && quorl::scan::widenSixteenAscii(out, p + i)) {
      out += 16;
      i += 16;
    }
    if (i + 8 <= n && quorl::scan::widenEightAscii(out, p + i)) {
      out += 8;
      i += 8;
    }
    while (i < n && p[i] < 0x80) *out++ = p[i++];
    if (i >= n) break;
    const unsigned char lead = p[i];
    const int trail = utf8Trail(lead);
    bool valid = trail > 0;
    int have = 0;  // continuation bytes present and valid
    for (int k = 1; valid && k <= trail; ++k) {
      if (i + k >= n) break;
      const unsigned char b = p[i + k];
      if (k == 1 ? !validSecond(lead, b) : (b < 0x80 || b > 0xBF)) {
        valid = false;
        break;
      }
      ++have;
    }
    if (valid && have < trail) {
      if (!final) break;  // the rest of the sequence comes with the next call
      valid = false;
    }
    if (!valid) {
      *out++ = lead;  // the Latin-1 character of the same value
      ++i;
      continue;
    }
    std::uint32_t cp;
    if (trail == 1) {
      cp = ((lead & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
    } else if (trail == 2) {
      cp = ((lead & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
    } else {
      cp = ((lead & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
           (p[i + 3] & 0x3Fu);
    }
    out = putUtf16(out, cp);
    i += static_cast<std::size_t>(trail) + 1;
  }
  units = static_cast<std::size_t>(out - start);
  return i;
}

namespace {

// UTF-16 to UTF-8 into out, which has utf8Room(n) bytes; answers the end and sets points to the
// code points written.
template <LoneSurrogate kLone>
[[gnu::always_inline]] inline char* encodeUtf8(char* out, const wchar* w, std::size_t n,
                                               std::size_t& points) noexcept {
  std::size_t pairs = 0;
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, the usual text, go eight units at a time.
    while (i + 8 <= n && scan::asciiEight(w + i)) {
      scan::narrowEight(out, w + i);
      out += 8;
      i += 8;
    }
    if (i == n) break;
    std::uint32_t cp = w[i++];
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
      continue;
    }
    if (isHighSurrogate(cp) && i < n && isLowSurrogate(w[i])) {
      cp = combineSurrogates(cp, w[i++]);
      ++pairs;
    } else if (kLone == LoneSurrogate::kReplace && isSurrogate(cp)) {
      cp = kReplacementCharacter;
    }
    out = putUtf8Multibyte(out, cp);
  }
  points = n - pairs;
  return out;
}

}  // namespace

char* writeUtf8(char* out, const wchar* w, std::size_t n) noexcept {
  std::size_t points;
  return encodeUtf8<LoneSurrogate::kReplace>(out, w, n, points);
}

std::size_t appendUtf8(std::string& out, const wchar* w, std::size_t n, LoneSurrogate lone) {
  const std::size_t at = out.size();
  out.resize(at + utf8Room(n));
  std::size_t points;
  char* const end = lone == LoneSurrogate::kReplace
                        ? encodeUtf8<LoneSurrogate::kReplace>(out.data() + at, w, n, points)
                        : encodeUtf8<LoneSurrogate::kKeep>(out.data() + at, w, n, points);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return points;
}

WString fromUtf8(std::string_view s) {
  WString out;
  out.resize(s.size());
  std::size_t units = 0;
  decodeUtf8Leniently(reinterpret_cast<const unsigned char*>(s.data()), s.size(), true, out.data(), units);
  out.resize(units);
  return out;
}

std::string toUtf8(std::basic_string_view<wchar, WcharTraits> w) {
  std::string out(utf8Room(w.size()), '\0');
  out.resize(static_cast<std::size_t>(writeUtf8(out.data(), w.data(), w.size()) - out.data()));
  return out;
}

}  // namespace quorl
