#pragma once
// Comparing lists of column names, which are short: unit by unit, without a call per name.

#include "quorl/array.h"
#include "quorl/base_string.h"

namespace delimited {

/// Whether two name lists are equal: sizes first, then each name by length and units.
inline bool sameNames(const quorl::Array<quorl::WString>& a, const quorl::Array<quorl::WString>& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t n = a[i].size();
    if (n != b[i].size()) return false;
    const quorl::wchar* x = a[i].data();
    const quorl::wchar* y = b[i].data();
    for (std::size_t k = 0; k < n; ++k)
      if (x[k] != y[k]) return false;
  }
  return true;
}

}  // namespace delimited
