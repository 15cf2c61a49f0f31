#pragma once

#include <cstdint>
#include <string>

#include "xpt_date_time_pattern.h"

namespace xpt {

/// One variable description (NAMESTR record) of a member, in host byte order. Texts are the
/// stored Latin-1 bytes up to the first zero byte.
struct XptVariable {
  static constexpr std::int16_t kNumeric = 1;
  static constexpr std::int16_t kCharacter = 2;

  std::int16_t type = 0;    ///< 1 numeric, 2 character; a member with any other is refused
  std::int16_t length = 0;  ///< bytes of the value in an observation
  std::int16_t number = 0;  ///< variable number as stored (some writers count from 0)
  std::string name;         ///< trimmed; version 8: the long name when given
  std::string label;        ///< trimmed; version 8: the long label when given
  std::string format;       ///< trimmed format name; version 8: the long name when given
  std::int16_t formatLength = 0;
  std::int16_t formatDecimals = 0;
  std::int16_t justification = 0;
  std::string informat;  ///< the 8 stored characters, not trimmed
  std::int16_t informatLength = 0;
  std::int16_t informatDecimals = 0;
  std::int32_t position = 0;  ///< offset of the value within an observation
  /// Version 8: the label's length in bytes; a label longer than 40 comes in a label record.
  std::int16_t labelLength = 0;
  /// Set when the format is one of the date or time formats; nullptr otherwise.
  const XptDateTimePattern* dateTime = nullptr;

  bool isCharacter() const { return type == kCharacter; }
  /// The display pattern of a date or time variable; empty for other variables.
  std::string dateTimePattern() const { return dateTime ? std::string(dateTime->pattern) : std::string(); }
};

}  // namespace xpt
