#pragma once
// How the file reader chooses the reader for a source, by the source's kind: the reader of its
// file name's extensions (longest first; a name ending in a compression extension such as ".gz"
// is tried again without it, as the readers read compressed sources by their content); for a
// folder, the one reader of the files in it; for a zip archive of no known extension, the one
// reader of its members. An extension's reader is the one the database's "ReaderExtensionMap"
// names, else the definition "<extension> Reader".
//
// The file reader runs the reader chosen, and the check of parameter names knows that reader's
// parameters: both call this, so they agree on every source.

#include "quorl/component_info.h"

namespace quorl {

struct ReaderChoice {
  Ptr<iComponentInfo> info;  // a copy of the chosen reader's definition; null when none was found
  WString componentName;     // the definition's name as the database was asked for it (the last tried)
  WString notFoundReason;    // why none was found ("it has no extension to tell its kind")
};

/// The reader for the first source of a source list. Throws a quorl::Exception when the files of
/// a folder or the members of an archive need different readers.
ReaderChoice chooseReaderForSource(iComponentDatabase& db, const WString& source, iPropertyCollection& map);

}  // namespace quorl
