/*
 * Keeps the library's process-wide state, a flag and an identifier, and fills the host's factory
 * map from the class table.
 */
#include "frame/src/library_init.h"

#include "frame/src/class_table.h"
#include "quorl/library_utils.h"

namespace kex {

namespace {
bool g_initialized = false;
quorl::BaseString<char> g_libraryIdentifier;
}  // namespace

bool libraryInitialized() { return g_initialized; }

quorl::BaseString<char>& libraryIdentifier() { return g_libraryIdentifier; }

void initializeLibrary(void* module) {
  g_initialized = true;
  // Without a module the identifier keeps its current value, which is empty unless an earlier call
  // set it.
  if (module) CKexLibraryUtils::SetLibraryIdentifier(module, g_libraryIdentifier);
  // The map is initialised before the loop hands it the first row.
  CKexLibraryUtils::InitFactoryComponentMap();
  CKexClassInfo row;
  for (int i = 0; getClassTableRow(i, row); ++i) CKexLibraryUtils::PopulateFactoryComponentMap(row);
}

}  // namespace kex
