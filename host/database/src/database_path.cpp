/*
 * Turns path texts into lists of names and back, giving the one canonical form that serves as
 * folder key.
 */
#include "quorl/database_path.h"

namespace quorl {

// Empty parts and "." drop out and ".." removes the part before it: "/A/./B//..\C" gives A and C.
// A ".." above the root or a NUL character makes it false.
bool DatabasePath::split(const WString& text, Array<WString>& parts) {
  parts.clear();
  WString part;
  auto flush = [&]() -> bool {
    if (part.empty() || part.equalsAscii(".")) {
    } else if (part.equalsAscii("..")) {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.add(part);
    }
    part.clear();
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar c = text[i];
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else if (c == 0) {
      return false;
    } else {
      part.push_back(c);
    }
  }
  return flush();
}

WString DatabasePath::join(const Array<WString>& parts) {
  WString out;
  for (const WString& p : parts) {
    out.push_back('/');
    out += p;
  }
  if (out.empty()) out.push_back('/');
  return out;
}

WString DatabasePath::child(const WString& folder, const WString& name) {
  WString out = folder;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

}  // namespace quorl
