#pragma once
// Removing the text files of a spreadsheet run. The list of files comes from the pipeline's
// global properties, which any component may set, so a file is deleted only when it lies in the
// folder the spreadsheet component made for the run; anything else named there is left alone.

#include <string>

#include "quorl/base_string.h"

namespace xls {

/// Whether path names an entry directly inside folder (an absolute path without symbolic links).
bool liesDirectlyInside(const quorl::WString& path, const std::string& folder);

/// Deletes the files of the ","-separated list that lie in folder, then the folder with whatever
/// else the run left in it. An empty folder deletes nothing. Failures are passed over.
void deleteRunFiles(const quorl::WString& fileList, const std::string& folder);

}  // namespace xls
