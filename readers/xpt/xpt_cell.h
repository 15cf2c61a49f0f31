#pragma once

#include <cstdint>
#include <string_view>

#include "xpt_date_time_pattern.h"

namespace xpt {

enum class XptCellKind {
  kNumber,    ///< a numeric value: `number`
  kMissing,   ///< a numeric missing value: `text` is its missing text (". ", "._", ".A" ... ".Z")
  kText,      ///< a character value: `text`, Latin-1 bytes up to the first zero byte, trimmed
  kDateTime,  ///< a numeric value of a date or time variable: `number` in `dateTime->unit`
};

/// One decoded value of an observation. For texts, `text` points into the observation bytes (or
/// at a constant for missing texts) and is valid until the next observation is read.
struct XptCell {
  XptCellKind kind = XptCellKind::kNumber;
  double number = 0;
  std::string_view text;
  const XptDateTimePattern* dateTime = nullptr;

  /// A date-time value as days since 1960-01-01 00:00:00, fractions holding the time of day.
  double daysSince1960() const {
    return dateTime && dateTime->unit == XptDateTimeUnit::kSeconds ? number / 86400.0 : number;
  }
  /// A date-time value as seconds since 1960-01-01 00:00:00 (a TIME value is a time of that day).
  double secondsSince1960() const {
    return dateTime && dateTime->unit == XptDateTimeUnit::kSeconds ? number : number * 86400.0;
  }
};

}  // namespace xpt
