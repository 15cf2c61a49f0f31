#pragma once
// A value of an observation made ready for its property on a worker thread: whether a number is
// written as an integer or a double and a date-time's seconds are settled there, and texts are
// left in UTF-16 beside it, so the caller's thread only stores them.

#include <cstdint>

namespace kex {

struct XptReadyCell {
  enum Kind : std::uint8_t {
    kText,      ///< the text's units at `at` of the observation's UTF-16 texts, `length` of them
    kInteger,   ///< `integer`
    kDouble,    ///< `number`
    kDateTime,  ///< `number`: the DateTimeValue seconds
    kMissing,   ///< `at`: the first byte of the stored value, which tells the missing text
  };
  union {
    double number = 0;
    long long integer;
  };
  std::uint32_t at = 0;
  std::uint16_t length = 0;
  Kind kind = kDouble;
};

}  // namespace kex
