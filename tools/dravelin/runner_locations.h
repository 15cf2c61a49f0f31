#pragma once
// Where the runner finds the component library and the bundled component database: beside the
// program that runs (installed: PREFIX/bin/dravelin, PREFIX/lib/KexBaseSources.so,
// PREFIX/share/dravelin/database), or, when it runs from the build tree, the source tree's
// database.

#include <string>

namespace dravelin {

/// The folder of the running program (/proc/self/exe), "." when it cannot be told.
std::string programDirectory();

/// The component library beside a program in `directory`: ../lib, the folder itself, or
/// ../lib/dravelin, the first that exists (else ../lib).
std::string libraryBeside(const std::string& directory);

/// The component database beside a program in `directory`: ../share/dravelin/database; when it
/// does not exist and `directory` is the build tree's program folder, the source tree's database.
std::string databaseBeside(const std::string& directory);

}  // namespace dravelin
