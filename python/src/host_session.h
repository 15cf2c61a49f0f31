#pragma once
// The process's one loaded component library and component database, shared by every read.
// The library's objects count references without atomics, so all work with them (building,
// driving and releasing pipelines) holds libraryLock(); reads in one process run one at a time
// and parallel reads use several processes.

#include <memory>
#include <mutex>
#include <string>

#include "quorl/component_database.h"
#include "quorl/component_library.h"

namespace dravelin::py {

/// Held by every call into the library.
std::recursive_mutex& libraryLock();

/// Where the component library is: $DRAVELIN_LIBRARY, else KexBaseSources.so beside the extension
/// (installed package) or in the build tree's lib folder.
std::string libraryLocation();
/// Where the component database is: $DRAVELIN_DATABASE, else the database installed beside the
/// extension, else the bundled one of the source tree.
std::string databaseLocation();

/// The library, loaded on first use (once per process). Throws quorl::Exception when it cannot be
/// loaded. Call with libraryLock() held.
const quorl::ComponentLibrary& library();

/// The database, opened on first use; null when the default database cannot be opened (a named
/// one must open, or this throws). *warning receives the reason the default was skipped.
quorl::CComponentDatabase* database(std::string* warning = nullptr);
/// The database or a quorl::Exception: for listing and describing components.
quorl::CComponentDatabase& requiredDatabase();

/// A definition named by its path, name or identifier, or by the ProgID it runs; null if none.
quorl::Ptr<quorl::iComponentInfo> findDefinition(quorl::CComponentDatabase& db, const std::string& component);

}  // namespace dravelin::py
