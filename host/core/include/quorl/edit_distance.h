#pragma once
// How far apart two names are, for "did you mean" suggestions.

#include <cstddef>
#include <string_view>

#include "quorl/base_string.h"

namespace quorl {

/// Edits (insertion, deletion, substitution, swap of adjacent characters) that turn a into b,
/// letters A to Z compared without regard to case.
std::size_t editDistance(std::string_view a, std::string_view b);
std::size_t editDistance(WString::view a, WString::view b);

}  // namespace quorl
