/*
 * Replaces character references in a string with the characters they stand for, in one pass from
 * left to right. The main loop copies the plain text before an "&", then lets the numeric or the
 * named decoder append its characters and answer how much input it used. An answer of 0 means
 * nothing was appended, and the "&" is kept as text.
 */
#include "readers/text/html_character_references.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "readers/text/html_entity_table.h"

namespace kex {

namespace {

using quorl::wchar;
using quorl::WString;

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kLongestName = 32;  // ';' included

// What HTML reads the numeric references 0x80 to 0x9F as (0: the code point itself).
constexpr char16_t kWindows1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool isAsciiDigit(wchar c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(wchar c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int hexDigit(wchar c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendCodePoint(WString& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar>(cp));
  } else {
    // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give
    // 0xD83D and whose lower ten give 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<wchar>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar>(0xDC00 + (cp & 0x3FF)));
  }
}

char32_t numericValue(char32_t value, bool overflow) {
  if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  // 0x80 becomes 0x20AC, while 0x81 has a 0 in the table and falls through to be returned as it
  // is.
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) return kWindows1252[value - 0x80];
  return value;
}

// A numeric reference at text[at] ("&#..."): appends its character and answers its length, or 0
// when no digit follows.
std::size_t numericReference(const WString& text, std::size_t at, WString& out) {
  std::size_t p = at + 2;
  const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
  if (hex) ++p;
  const std::size_t digitsStart = p;
  char32_t value = 0;
  bool overflow = false;
  for (; p < text.size(); ++p) {
    const int digit = hex ? hexDigit(text[p]) : (isAsciiDigit(text[p]) ? text[p] - '0' : -1);
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    // Checked after each digit so that value cannot wrap: it is at most 0x110000 before the next
    // one, and sixteen times that still fits in 32 bits.
    if (value > 0x10FFFF) {
      overflow = true;
      value = 0x110000;  // stays out of range whatever digits follow
    }
  }
  // Nothing has been appended yet, so "&#;" and "&#x;" can be left to the caller as plain text.
  if (p == digitsStart) return 0;
  if (p < text.size() && text[p] == ';') ++p;
  appendCodePoint(out, numericValue(value, overflow));
  return p - at;
}

// A named reference at text[at] ("&name"): appends its characters and answers its length (the
// "&" included), or 0 when no name of the table starts the text there.
std::size_t namedReference(const WString& text, std::size_t at, WString& out) {
  char candidate[kLongestName + 1];
  std::size_t length = 0;
  // Collects letters and digits up to a closing ';' or the length limit. A longer run is cut,
  // which does no harm because only its beginnings are looked up.
  for (std::size_t p = at + 1; p < text.size() && length < kLongestName; ++p) {
    const wchar c = text[p];
    if (isAsciiAlnum(c)) {
      candidate[length++] = static_cast<char>(c);
    } else {
      if (c == ';') candidate[length++] = ';';
      break;
    }
  }
  const HtmlEntity* begin = kHtmlEntities;
  const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
  // Tries the longest beginning first and drops one character at a time: "&notit;" fails as
  // "notit;", "notit" and "noti", then matches "not", so 4 characters are used and "it;" stays
  // text.
  for (std::size_t n = length; n >= 2; --n) {
    const std::string_view wanted(candidate, n);
    // The binary search needs the table in the same byte order that string_view compares by.
    const HtmlEntity* found = std::lower_bound(
        begin, end, wanted,
        [](const HtmlEntity& e, std::string_view name) { return std::string_view(e.name) < name; });
    if (found != end && std::string_view(found->name) == wanted) {
      appendCodePoint(out, found->first);
      if (found->second != 0) appendCodePoint(out, found->second);
      return n + 1;
    }
  }
  return 0;
}

}  // namespace

void decodeHtmlCharacterReferences(WString& text) {
  std::size_t amp = text.find(static_cast<wchar>('&'));
  if (amp == WString::npos) return;
  WString out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (amp != WString::npos) {
    out.append(text.c_str() + copied, amp - copied);
    std::size_t used = 0;
    if (amp + 1 < text.size()) {
      if (text[amp + 1] == '#')
        used = numericReference(text, amp, out);
      else if (isAsciiAlnum(text[amp + 1]))
        used = namedReference(text, amp, out);
    }
    if (used == 0) {
      // Only the "&" itself is used up, so the search resumes right behind it: in "&&lt;" the
      // first stays and the second reference is still decoded.
      out.push_back('&');
      used = 1;
    }
    // Continues behind the reference in the input and never looks at the output again, so
    // "&amp;lt;" becomes "&lt;" and not "<".
    copied = amp + used;
    amp = text.find(static_cast<wchar>('&'), copied);
  }
  out.append(text.c_str() + copied, text.size() - copied);
  text = std::move(out);
}

}  // namespace kex
