/*
 * Looks up fixed texts by number with a linear search, returning pointers to static literals that
 * callers must not free.
 */
#include "frame/platform/string_resources.h"

namespace kex {

namespace {
struct StringResource {
  unsigned id;
  const char16_t* text;
};
constexpr StringResource kStrings[] = {
    {kLibraryNameResource, u"KexBaseSources"},
};
}  // namespace

const char16_t* findStringResource(unsigned id) {
  for (const auto& s : kStrings)
    if (s.id == id) return s.text;
  return nullptr;
}

}  // namespace kex
