#pragma once
// Decoding of UTF-8 text as the line reader reads it: valid UTF-8 becomes UTF-16, and any byte that
// does not start a valid sequence stands for the Latin-1 character of its value, so that text in
// another single-byte encoding still reads character for character.

#include <cstddef>

#include "quorl/base_string.h"

namespace quorl {

/// Decodes n bytes at p into out, which has room for n units (never more units than bytes), and
/// sets units to the units written. Unless final, a valid sequence cut short by the end is left
/// for the next call; answers the bytes consumed.
std::size_t decodeUtf8Leniently(const unsigned char* p, std::size_t n, bool final, wchar* out,
                                std::size_t& units);

}  // namespace quorl
