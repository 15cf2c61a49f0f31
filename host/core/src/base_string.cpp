#include "quorl/base_string.h"

#include "quorl/unit_scan.h"

namespace quorl {

WString fromUtf8(std::string_view s) {
  WString out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
      min = 0x10000;
    }
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(c);  // not UTF-8: the Latin-1 character of the same value
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar>(cp));
    }
    i += len;
  }
  return out;
}

char* writeUtf8(char* out, const wchar* w, std::size_t n) noexcept {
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
    if (cp >= 0xD800 && cp <= 0xDBFF && i < n && w[i] >= 0xDC00 && w[i] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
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
  }
  return out;
}

std::string toUtf8(std::basic_string_view<wchar, WcharTraits> w) {
  std::string out(utf8Room(w.size()), '\0');
  out.resize(static_cast<std::size_t>(writeUtf8(out.data(), w.data(), w.size()) - out.data()));
  return out;
}

WString fromLatin1(std::string_view bytes) {
  WString out;
  out.resize(bytes.size());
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
