#pragma once
// One value of a compact cache record read from the record's bytes alone, without making any
// object: a narrow text under 64 units (its bytes, where they lie in the cache), an integer or a
// double. Values of this kind are what most records hold, and reading them apart from filling a
// record lets the reading run ahead of the filling.

#include <cstdint>

#include "quorl/value.h"

namespace quorl {

struct CachedScalar {
  int type;              // kStringType, kIntegerType or kDoubleType
  std::uint32_t length;  // units of a text, one byte each
  union {
    const unsigned char* text;
    long long integer;
    double real;
  };
};

}  // namespace quorl
