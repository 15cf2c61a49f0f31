#pragma once
// File names for caches: reversible item names, the cache root and the current user's name.

#include <string>

#include "quorl/base_string.h"

namespace quorl::caches {

WString encodeItemName(const WString& text);
/// False when name is not one encodeItemName makes.
bool decodeItemName(const WString& name, WString& text);

std::string defaultCacheRoot();
std::string& cacheRootSetting();
/// The name of the user the process runs as.
WString currentUserName();

}  // namespace quorl::caches
