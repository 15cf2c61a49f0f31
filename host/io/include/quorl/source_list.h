#pragma once
// The list of sources named by a reader's "Source" parameter.

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/property.h"

namespace quorl {

/// The entries of a "Source" text: split on commas, blanks around each entry trimmed, empty
/// entries dropped. A name of an existing file or folder holding commas stays one entry ("my,
/// file.csv"): the whole text when it names one, else pieces that name nothing alone but do joined
/// with the pieces after them.
Array<WString> splitSourceList(const WString& sourceText);

/// The entries of every value of a "Source" property (several values, arrays, or texts split as
/// splitSourceList splits them); none for a null property.
Array<WString> sourceEntries(const iProperty* source);

/// Expands a comma-separated list of paths (split by splitSourceList): a directory stands for the files in
/// it, a name holding * or ? for the files it matches, anything else for itself. With sort set, what a
/// directory or pattern expands to is sorted by name; named files keep their place. Throws a quorl::Exception
/// naming the path for a named file that does not exist or cannot be read, a directory with no files and a
/// pattern that matches none.
Array<WString> expandSourceList(const WString& sourceText, bool sort);

}  // namespace quorl
