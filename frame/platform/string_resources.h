#pragma once
// The library's string resources.

namespace kex {

inline constexpr unsigned kLibraryNameResource = 100;

/// The text of a string resource, or null.
const char16_t* findStringResource(unsigned id);

}  // namespace kex
