#pragma once
// UTF-8 and UTF-16: the one place that builds and splits surrogate pairs. Bad input is handled the
// ways callers need: a byte that does not start valid UTF-8 stands for the Latin-1 character of
// its value, so that text in another single-byte encoding still reads character for character
// and no byte is lost; a surrogate without its partner becomes U+FFFD, or keeps its own
// three-byte form where a store must give back exactly the units it was given.
// fromUtf8, toUtf8 and writeUtf8 (base_string.h) are the whole-text forms of these.

#include <cstddef>
#include <cstdint>
#include <string>

#include "quorl/base_string.h"

namespace quorl {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool isHighSurrogate(std::uint32_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool isLowSurrogate(std::uint32_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool isSurrogate(std::uint32_t u) noexcept { return u >= 0xD800 && u <= 0xDFFF; }

/// The code point of a high and a low surrogate.
constexpr char32_t combineSurrogates(std::uint32_t high, std::uint32_t low) noexcept {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// Writes cp (at most U+10FFFF) as one unit or, beyond U+FFFF, a surrogate pair; answers the end.
inline wchar* putUtf16(wchar* out, char32_t cp) noexcept {
  if (cp < 0x10000) {
    *out++ = static_cast<wchar>(cp);
    return out;
  }
  cp -= 0x10000;
  *out++ = static_cast<wchar>(0xD800 + (cp >> 10));
  *out++ = static_cast<wchar>(0xDC00 + (cp & 0x3FF));
  return out;
}

/// Appends cp (at most U+10FFFF) as one unit or a surrogate pair.
inline void appendUtf16(WString& out, char32_t cp) {
  wchar units[2];
  out.append(units, static_cast<std::size_t>(putUtf16(units, cp) - units));
}

/// Writes cp (U+0080 to U+10FFFF) as UTF-8, two to four bytes, to out; answers the end.
[[gnu::always_inline]] inline char* putUtf8Multibyte(char* out, char32_t cp) noexcept {
  if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

/// Writes cp (at most U+10FFFF) as UTF-8, one to four bytes, to out; answers the end. A
/// surrogate code point is written in its three-byte form: a caller that wants U+FFFD instead
/// says so before.
inline char* putUtf8(char* out, char32_t cp) noexcept {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
    return out;
  }
  return putUtf8Multibyte(out, cp);
}

/// Appends cp as putUtf8 writes it.
inline void appendUtf8(std::string& out, char32_t cp) {
  char b[4];
  out.append(b, static_cast<std::size_t>(putUtf8(b, cp) - b));
}

/// What UTF-16 to UTF-8 makes of a surrogate without its partner.
enum class LoneSurrogate {
  kReplace,  // U+FFFD: the output is valid UTF-8
  kKeep,     // the surrogate's own three-byte form, for a store whose reader gives the unit back
};

/// Appends n UTF-16 units as UTF-8, pairing surrogates; answers the code points written (a pair
/// counts one). writeUtf8 (base_string.h) is the same with kReplace into a buffer.
std::size_t appendUtf8(std::string& out, const wchar* units, std::size_t n,
                       LoneSurrogate lone = LoneSurrogate::kReplace);

/// Decodes n bytes at p into out, which has room for n units (never more units than bytes), and
/// sets units to the units written: valid UTF-8 becomes UTF-16, any byte that does not start a
/// valid sequence (a stray continuation, an overlong form, an encoded surrogate, a code point
/// beyond U+10FFFF) the Latin-1 character of its value. Unless final, a valid sequence cut short
/// by the end is left for the next call; answers the bytes consumed.
std::size_t decodeUtf8Leniently(const unsigned char* p, std::size_t n, bool final, wchar* out,
                                std::size_t& units);

}  // namespace quorl
