#pragma once
// One-time library initialisation: the library identifier and the host's factory map.

#include "quorl/base_string.h"

namespace kex {

/// Set as the first step of initialisation and never reset.
bool libraryInitialized();
/// The identifier the host derived from the loaded module; empty until then.
quorl::BaseString<char>& libraryIdentifier();
/// Marks the library initialised, derives the identifier when module is not null, and hands
/// every class table row to the host's factory map. Host failures propagate.
void initializeLibrary(void* module);

}  // namespace kex
