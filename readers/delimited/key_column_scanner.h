#pragma once
// The values of a few columns of a line without quotes, cut out the way the line splitter cuts a
// line without quotes (blank trimming and the undefined text included), without splitting the
// columns after the last one asked for. Index building reads only its key columns this way.

#include <cstdint>

#include "quorl/array.h"
#include "quorl/unit_scan.h"
#include "quorl/util.h"
#include "readers/delimited/line_splitter.h"

namespace delimited {

class KeyColumnScanner {
 public:
  explicit KeyColumnScanner(const quorl::Array<std::uint32_t>& columns);

  /// Key columns further right than this are left to the line splitter.
  static constexpr std::uint32_t kMostColumns = 4096;

  /// Cuts the columns out of line (length units, no line feed). False, leaving the values
  /// unchanged, for a line holding a quote or rules that this does not cover (space delimited,
  /// quote as delimiter): such a line goes through the line splitter.
  bool scan(const wchar* line, std::size_t length, const SplitRules& rules);
  /// The value of the i-th column asked for; false when the line has fewer columns.
  bool present(std::size_t i) const noexcept { return present_[i] != 0; }
  const LineValue& value(std::size_t i) const noexcept { return values_[i]; }

 private:
  quorl::Array<std::uint32_t> columns_;
  std::uint32_t last_ = 0;             // highest column asked for
  quorl::Array<const wchar*> starts_;  // start of columns 0..last_, and where column last_ ends
  quorl::Array<LineValue> values_;
  quorl::Array<unsigned char> present_;
};

namespace scanner_detail {

// Whether [p, end) holds a quote; eight units at a time.
inline bool holdsQuote(const wchar* p, const wchar* end) { return quorl::scan::holdsUnit(p, end, '"'); }

}  // namespace scanner_detail

inline KeyColumnScanner::KeyColumnScanner(const quorl::Array<std::uint32_t>& columns) : columns_(columns) {
  for (std::uint32_t c : columns_) last_ = c > last_ ? c : last_;
  if (last_ > kMostColumns) return;
  starts_.resize(static_cast<std::size_t>(last_) + 2);
  values_.resize(columns_.size());
  present_.resize(columns_.size());
}

inline bool KeyColumnScanner::scan(const wchar* line, std::size_t length, const SplitRules& rules) {
  if (rules.spaceDelimited || rules.delimiter == '"' || !rules.plainDialect() || last_ > kMostColumns)
    return false;
  const wchar* const end = line + length;
  if (scanner_detail::holdsQuote(line, end)) return false;
  // An empty line has no values at all; any other has one more than it has delimiters.
  std::size_t columns = 0;
  if (length > 0) {
    const wchar delimiter = rules.delimiter;
    starts_[0] = line;
    columns = 1;
    for (const wchar* p = line; columns <= last_ + 1; ++p) {
      while (p < end && *p != delimiter) ++p;
      starts_[columns] = p + 1;  // the end of the column before, plus one
      if (p >= end) break;
      ++columns;
    }
    if (columns > last_ + 1) columns = last_ + 1;
  }
  const bool plain = !rules.trimWhitespace && !(rules.undefinedGiven && rules.undefinedString);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::uint32_t c = columns_[i];
    present_[i] = c < columns;
    if (!present_[i]) continue;
    const wchar* value = starts_[c];
    const wchar* valueEnd = starts_[c + 1] - 1;
    if (!plain) {
      if (rules.trimWhitespace) quorl::util::trimBlanksInPlace(value, valueEnd);
      const std::size_t n = static_cast<std::size_t>(valueEnd - value);
      if (rules.undefinedGiven && rules.undefinedString &&
          WString::view(value, n) == WString::view(*rules.undefinedString)) {
        values_[i] = LineValue{nullptr, 0};
        continue;
      }
    }
    values_[i] = LineValue{value, static_cast<std::size_t>(valueEnd - value)};
  }
  return true;
}

}  // namespace delimited
