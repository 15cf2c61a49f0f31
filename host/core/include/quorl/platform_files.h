#pragma once
// File operations components reach through the host rather than the operating system's own calls,
// taking the UTF-16 paths the components hold.

#include "quorl/base_string.h"

namespace quorl::platform {

/// Deletes the file named by path (not a folder); true when it was removed.
bool deleteFile(const WString& path);

}  // namespace quorl::platform
