#pragma once
// Where the runner finds the component library and the bundled component database: beside the
// program that runs (installed: PREFIX/bin/dravelin, PREFIX/lib/KexBaseSources.so,
// PREFIX/share/dravelin/database), or, when it runs from the build tree, the source tree's
// database.

#include <string>

#include "quorl/component_database.h"

namespace dravelin {

/// The folder of the running program (/proc/self/exe), "." when it cannot be told.
std::string programDirectory();

/// The component library beside a program in `directory`: ../lib, the folder itself, or
/// ../lib/dravelin, the first that exists (else ../lib).
std::string libraryBeside(const std::string& directory);

/// The component database beside a program in `directory`: ../share/dravelin/database; when it
/// does not exist and `directory` is the build tree's program folder, the source tree's database.
std::string databaseBeside(const std::string& directory);

/// The component library to load: `option` when given, else $DRAVELIN_LIBRARY, else the one
/// beside a program in `directory`.
std::string libraryLocation(const std::string& option, const std::string& directory);

/// The component database to open: `option` when given, else $DRAVELIN_DATABASE, else the one
/// beside a program in `directory`.
std::string databaseLocation(const std::string& option, const std::string& directory);

/// Opens the database at `location`. A database that cannot be opened throws when `required`;
/// otherwise the answer is null and *why (when given) receives the reason, for a warning.
quorl::Ptr<quorl::CComponentDatabase> openDatabase(const std::string& location, bool required,
                                                   std::string* why = nullptr);

}  // namespace dravelin
