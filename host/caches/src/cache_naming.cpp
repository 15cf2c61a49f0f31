/*
 * Turns any text into a file name of ASCII letters, digits, hyphens and underscores, and back
 * again. Each text has exactly one name, because decoding refuses every spelling that encoding
 * would not produce. The rest finds the default cache root, from the environment, then the
 * password database, then the temporary directory, and the current user's name.
 */
#include "cache_naming.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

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

// Other units become an underscore and four hex digits: "a.b" gives "a_002Eb". An underscore is
// itself escaped, as "_005F", which leaves the lone "_" free to stand for the empty text.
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

// On false, text may hold the part decoded so far.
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
    // An escape needs five units, counting its underscore.
    if (c != '_' || name.length() - i < 5) return false;
    unsigned v = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      const int d = hexDigit(name[i + k]);
      if (d < 0) return false;
      v = (v << 4) | static_cast<unsigned>(d);
    }
    // "_0041" is refused, since A is written as itself.
    if (keptAsIs(static_cast<wchar>(v))) return false;
    text.push_back(static_cast<wchar>(v));
    i += 4;
  }
  return true;
}

// The user's entry of the password database. getpwuid answers in a buffer the process shares, which
// sessions in other threads may be refilling; getpwuid_r fills the caller's own.
namespace {
// The strings of the entry lie in buffer, so they must be copied while this object lives. found
// stays null when the user has no entry.
struct UserEntry {
  passwd entry{};
  std::vector<char> buffer = std::vector<char>(16384);
  passwd* found = nullptr;
  UserEntry() { getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found); }
};
}  // namespace

std::string defaultCacheRoot() {
  // A relative path is passed over, as if the variable were unset.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/dravelin";
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    UserEntry user;
    if (user.found && user.found->pw_dir) h = user.found->pw_dir;
  }
  if (h.empty()) h = std::filesystem::temp_directory_path().string();
  return h + "/.cache/dravelin";
}

std::string& cacheRootSetting() {
  static std::string root;
  return root;
}

WString currentUserName() {
  UserEntry user;
  if (user.found && user.found->pw_name) return fromUtf8(user.found->pw_name);
  // For user id 1000 this gives "uid1000".
  return W("uid") + W(std::to_string(geteuid()));
}

}  // namespace quorl::caches
