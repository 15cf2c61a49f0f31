#pragma once
// The list of sources named by a reader's "Source" parameter.

#include "quorl/array.h"
#include "quorl/base_string.h"

namespace quorl {

/// Expands a comma-separated list of paths (blanks around each are trimmed, empty items are
/// skipped): a directory stands for the files in it, a name holding * or ? for the files it
/// matches, anything else for itself. With sort set, what a directory or pattern expands to is
/// sorted by name; named files keep their place. Throws a quorl::Exception naming the path for a
/// named file that does not exist or cannot be read, a directory with no files and a pattern that
/// matches none.
Array<WString> expandSourceList(const WString& sourceText, bool sort);

}  // namespace quorl
