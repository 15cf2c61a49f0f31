#pragma once
// Narrow and UTF-16 text. The wide form is the working string of every component; the narrow form
// holds ProgIDs, class names and file-system paths (UTF-8).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "quorl/small_object_pool.h"

namespace quorl {

using wchar = unsigned short;

/// Character traits for 16-bit code units stored as unsigned short.
struct WcharTraits {
  using char_type = wchar;
  using int_type = std::uint32_t;
  using off_type = std::streamoff;
  using pos_type = std::streampos;
  using state_type = std::mbstate_t;
  static void assign(char_type& r, const char_type& a) noexcept { r = a; }
  static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
  static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }
  static int compare(const char_type* a, const char_type* b, std::size_t n) noexcept {
    if (std::memcmp(a, b, n * sizeof(char_type)) == 0) return 0;  // equality, the common question
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }
  static std::size_t length(const char_type* s) noexcept {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
  }
  static const char_type* find(const char_type* s, std::size_t n, const char_type& c) noexcept {
    for (std::size_t i = 0; i < n; ++i)
      if (s[i] == c) return s + i;
    return nullptr;
  }
  static char_type* move(char_type* d, const char_type* s, std::size_t n) noexcept {
    if (n) std::memmove(d, s, n * sizeof(char_type));
    return d;
  }
  static char_type* copy(char_type* d, const char_type* s, std::size_t n) noexcept {
    if (n) std::memcpy(d, s, n * sizeof(char_type));
    return d;
  }
  static char_type* assign(char_type* d, std::size_t n, char_type c) noexcept {
    // Runs of 4 to 16 with overlapping stores, without a loop whose end depends on n.
    if (n >= 4 && n <= 16) {
      const std::uint64_t four = 0x0001000100010001ull * c;
      if (n <= 8) {
        std::memcpy(d, &four, 8);
        std::memcpy(d + n - 4, &four, 8);
      } else {
        std::memcpy(d, &four, 8);
        std::memcpy(d + 4, &four, 8);
        std::memcpy(d + n - 8, &four, 8);
        std::memcpy(d + n - 4, &four, 8);
      }
      return d;
    }
    for (std::size_t i = 0; i < n; ++i) d[i] = c;
    return d;
  }
  static constexpr char_type to_char_type(int_type c) noexcept { return static_cast<char_type>(c); }
  static constexpr int_type to_int_type(char_type c) noexcept { return c; }
  static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
  static constexpr int_type eof() noexcept { return 0xFFFFFFFFu; }
  static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
};

template <class T>
struct StringTraitsFor;
template <>
struct StringTraitsFor<char> {
  using type = std::char_traits<char>;
  using allocator = std::allocator<char>;
};
// Wide texts are the values of records, made and freed by the million: they come from the pool.
template <>
struct StringTraitsFor<wchar> {
  using type = WcharTraits;
  using allocator = PoolAllocator<wchar>;
};

/// Folds only the letters A to Z; every other character compares exactly.
template <class T>
constexpr T foldAsciiCase(T c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<T>(c + ('a' - 'A')) : c;
}

template <class T>
class BaseString {
 public:
  using traits_type = typename StringTraitsFor<T>::type;
  using std_string = std::basic_string<T, traits_type, typename StringTraitsFor<T>::allocator>;
  using view = std::basic_string_view<T, traits_type>;
  static constexpr std::size_t npos = std_string::npos;

  BaseString() = default;
  BaseString(const T* s) : s_(s ? std_string(s) : std_string()) {}  // NOLINT: implicit by design
  BaseString(const T* s, std::size_t n) : s_(s, n) {}
  BaseString(view v) : s_(v) {}                   // NOLINT
  BaseString(std_string s) : s_(std::move(s)) {}  // NOLINT
  BaseString(std::size_t n, T c) : s_(n, c) {}

  /// A UTF-16 literal (u"...") as a wide string.
  BaseString(const char16_t* s)  // NOLINT: implicit so that u"..." can be passed where text is wanted
      requires std::is_same_v<T, wchar> {
    if (!s) return;
    std::size_t n = 0;
    while (s[n]) ++n;
    s_.resize(n);
    std::memcpy(s_.data(), s, n * sizeof(T));
  }

  const T* c_str() const noexcept { return s_.c_str(); }
  const T* data() const noexcept { return s_.data(); }
  T* data() noexcept { return s_.data(); }
  std::size_t length() const noexcept { return s_.size(); }
  std::size_t size() const noexcept { return s_.size(); }
  bool empty() const noexcept { return s_.empty(); }
  void clear() noexcept { s_.clear(); }
  void reserve(std::size_t n) { s_.reserve(n); }
  std::size_t capacity() const noexcept { return s_.capacity(); }
  void resize(std::size_t n) { s_.resize(n); }
  void resize(std::size_t n, T c) { s_.resize(n, c); }

  T& operator[](std::size_t i) { return s_[i]; }
  const T& operator[](std::size_t i) const { return s_[i]; }
  T back() const { return s_.back(); }
  void push_back(T c) { s_.push_back(c); }
  void pop_back() { s_.pop_back(); }

  BaseString& append(const T* s, std::size_t n) {
    s_.append(s, n);
    return *this;
  }
  BaseString& append(const BaseString& o) {
    s_.append(o.s_);
    return *this;
  }
  BaseString& append(std::size_t n, T c) {
    s_.append(n, c);
    return *this;
  }
  BaseString& operator+=(const BaseString& o) {
    s_ += o.s_;
    return *this;
  }
  BaseString& operator+=(T c) {
    s_ += c;
    return *this;
  }
  /// Appends ASCII text (each byte one character); for literals in code.
  BaseString& appendAscii(std::string_view a) {
    for (char c : a) s_.push_back(static_cast<T>(static_cast<unsigned char>(c)));
    return *this;
  }

  std::size_t find(T c, std::size_t from = 0) const noexcept { return s_.find(c, from); }
  std::size_t find(const BaseString& t, std::size_t from = 0) const noexcept { return s_.find(t.s_, from); }
  std::size_t rfind(T c, std::size_t from = npos) const noexcept { return s_.rfind(c, from); }
  BaseString substr(std::size_t pos, std::size_t n = npos) const { return BaseString(s_.substr(pos, n)); }
  bool startsWith(view p) const noexcept { return view(s_).substr(0, p.size()) == p; }
  bool endsWith(view p) const noexcept {
    return s_.size() >= p.size() && view(s_).substr(s_.size() - p.size()) == p;
  }

  /// Whole-text comparison that folds only the letters A to Z.
  bool equalsNoCase(view o) const noexcept {
    if (o.size() != s_.size()) return false;
    for (std::size_t i = 0; i < o.size(); ++i)
      if (foldAsciiCase(s_[i]) != foldAsciiCase(o[i])) return false;
    return true;
  }
  /// Compares with an ASCII literal, folding A to Z when noCase is set.
  bool equalsAscii(std::string_view a, bool noCase = false) const noexcept {
    if (a.size() != s_.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      T x = s_[i], y = static_cast<T>(static_cast<unsigned char>(a[i]));
      if (noCase ? foldAsciiCase(x) != foldAsciiCase(y) : x != y) return false;
    }
    return true;
  }

  std_string& str() noexcept { return s_; }
  const std_string& str() const noexcept { return s_; }
  operator view() const noexcept { return view(s_); }  // NOLINT

  friend bool operator==(const BaseString& a, const BaseString& b) noexcept { return a.s_ == b.s_; }
  friend auto operator<=>(const BaseString& a, const BaseString& b) noexcept {
    return a.s_.compare(b.s_) <=> 0;
  }
  friend BaseString operator+(BaseString a, const BaseString& b) {
    a += b;
    return a;
  }

 private:
  std_string s_;
};

using WString = BaseString<wchar>;
using NString = BaseString<char>;

/// UTF-8 to UTF-16 (quorl/utf.h has the parts): characters beyond U+FFFF become surrogate
/// pairs; a byte that does not start a valid sequence is taken as the Latin-1 character of the
/// same value, so no byte is lost.
WString fromUtf8(std::string_view utf8);
/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::basic_string_view<wchar, WcharTraits> w);
inline std::string toUtf8(const WString& w) { return toUtf8(WString::view(w)); }
/// The room writeUtf8 needs for n units: at most three bytes a unit (a surrogate pair gives four).
constexpr std::size_t utf8Room(std::size_t n) noexcept { return 3 * n; }
/// Writes the n units at w as toUtf8 converts them to out, which has utf8Room(n) bytes; answers
/// the end of what it wrote.
char* writeUtf8(char* out, const wchar* w, std::size_t n) noexcept;
/// Each byte becomes the code unit of the same value.
WString fromLatin1(std::string_view bytes);
/// ASCII literal to wide text.
inline WString W(std::string_view ascii) {
  WString w;
  w.appendAscii(ascii);
  return w;
}
/// Length of a zero-terminated wide text; 0 for null.
std::size_t wlen(const wchar* s) noexcept;

}  // namespace quorl

template <class T>
struct std::hash<quorl::BaseString<T>> {
  std::size_t operator()(const quorl::BaseString<T>& s) const noexcept {
    std::size_t h = 1469598103934665603ull;  // FNV-1a over the code units
    for (std::size_t i = 0; i < s.length(); ++i) {
      h ^= static_cast<std::size_t>(s[i]);
      h *= 1099511628211ull;
    }
    return h;
  }
};
