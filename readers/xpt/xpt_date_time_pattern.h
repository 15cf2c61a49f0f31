#pragma once

#include <string_view>

namespace xpt {

/// What a stored date-time number counts.
enum class XptDateTimeUnit {
  kDays,     ///< days since 1960-01-01 (the date formats)
  kSeconds,  ///< seconds since 1960-01-01 00:00:00 (DATETIME), or since midnight (TIME)
};

/// A display pattern for the numbers of a date or time format.
struct XptDateTimePattern {
  std::string_view formatName;  ///< upper case, as matched
  std::string_view pattern;     ///< strftime-style display pattern
  XptDateTimeUnit unit;
};

/// The pattern for a trimmed format name, compared whole and without regard to the case of
/// letters; nullptr for any name that is not a date or time format of the table (a name that
/// carries a width, such as DATE9, is not).
const XptDateTimePattern* findDateTimePattern(std::string_view formatName);

}  // namespace xpt
