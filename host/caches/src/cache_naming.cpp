#include "cache_naming.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quorl::caches {

namespace {

bool keptAsIs(wchar c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

int hexDigit(wchar c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // only upper-case digits are written, so the name of a text is unique
}

}  // namespace

WString encodeItemName(const WString& text) {
  if (text.empty()) return W("_");
  static const char kHex[] = "0123456789ABCDEF";
  WString out;
  out.reserve(text.length());
  for (std::size_t i = 0; i < text.length(); ++i) {
    const wchar c = text[i];
    if (keptAsIs(c)) {
      out.push_back(c);
      continue;
    }
    out.push_back('_');
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(static_cast<wchar>(kHex[(c >> shift) & 0xF]));
  }
  return out;
}

bool decodeItemName(const WString& name, WString& text) {
  text.clear();
  if (name.equalsAscii("_")) return true;
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.length(); ++i) {
    const wchar c = name[i];
    if (keptAsIs(c)) {
      text.push_back(c);
      continue;
    }
    if (c != '_' || name.length() - i < 5) return false;
    unsigned v = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      const int d = hexDigit(name[i + k]);
      if (d < 0) return false;
      v = (v << 4) | static_cast<unsigned>(d);
    }
    if (keptAsIs(static_cast<wchar>(v))) return false;
    text.push_back(static_cast<wchar>(v));
    i += 4;
  }
  return true;
}

std::string defaultCacheRoot() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/dravelin";
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) h = std::filesystem::temp_directory_path().string();
  return h + "/.cache/dravelin";
}

std::string& cacheRootSetting() {
  static std::string root;
  return root;
}

WString currentUserName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return fromUtf8(pw->pw_name);
  return W("uid") + W(std::to_string(geteuid()));
}

}  // namespace quorl::caches
