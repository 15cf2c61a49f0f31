#pragma once
// The "SourceTag" property a reader adds to its records: a text that tells which source a record
// came from.

#include "quorl/base_string.h"

namespace quorl {

enum class SourceTagType : int {
  kNone = 0,         // no tag is added
  kKeepCurrent = 1,  // a tag the record already carries is left as it is; none is added
  kFilename = 2,     // the file name without directory and extension
  kFilenameAndExtension = 3,
  kFullFilename = 4,  // the path as listed
  kNumber = 5,        // the source's number, 1 for the first
  kLetter = 6,        // A to Z, then AA, BB ... ZZ, then AAA ...
};

/// The type named by a "SourceTag" text (the words above without the k, A to Z compared without
/// regard to case); any other text throws quorl::BadParameterException naming "SourceTag".
SourceTagType parseSourceTagType(const WString& text);

/// The tag of a source: path is the source's path, number its place in the list (from 1).
/// Empty for kNone and kKeepCurrent.
WString sourceTagText(SourceTagType type, const WString& path, long long number);

}  // namespace quorl
