#pragma once
// A column's name as the caller's thread checks it against the name of each property in a
// record's place for the column. Records mostly carry the same short names in the same places,
// so a name of up to eight units is kept as two words, and a property's name compares with it in
// two loads and masked compares, without a loop whose end depends on the name.

#include <bit>
#include <cstdint>
#include <cstring>

#include "quorl/base_string.h"

namespace dravelin::py {

class ColumnName {
 public:
  explicit ColumnName(const quorl::WString& name) : name_(name) {
    const std::size_t n = name.size();
    if (n > kShortUnits || std::endian::native != std::endian::little) return;
    short_ = true;
    std::uint16_t units[kShortUnits] = {};
    for (std::size_t k = 0; k < n; ++k) units[k] = name[k];
    std::memcpy(words_, units, sizeof units);
    const std::size_t bytes = n * sizeof(quorl::wchar);
    masks_[0] = bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
    masks_[1] = bytes <= 8    ? 0
                : bytes >= 16 ? ~std::uint64_t{0}
                              : (std::uint64_t{1} << (8 * (bytes - 8))) - 1;
  }

  const quorl::WString& text() const noexcept { return name_; }

  bool matches(const quorl::WString& other) const noexcept {
    const std::size_t n = other.size();
    if (n != name_.size()) return false;
    // Sixteen bytes may be read from a text whose storage holds at least eight units and the end
    // mark (every text held in place, and longer ones); the units past its end are masked off.
    if (short_ && other.capacity() >= kShortUnits - 1) {
      std::uint64_t w[2];
      std::memcpy(w, other.data(), sizeof w);
      return (((w[0] ^ words_[0]) & masks_[0]) | ((w[1] ^ words_[1]) & masks_[1])) == 0;
    }
    const quorl::wchar *x = name_.data(), *y = other.data();
    for (std::size_t k = 0; k < n; ++k)
      if (x[k] != y[k]) return false;
    return true;
  }

 private:
  static constexpr std::size_t kShortUnits = 16 / sizeof(quorl::wchar);
  static_assert(sizeof(quorl::wchar) == sizeof(std::uint16_t));

  quorl::WString name_;
  bool short_ = false;
  std::uint64_t words_[2] = {0, 0};
  std::uint64_t masks_[2] = {0, 0};
};

}  // namespace dravelin::py
