#pragma once
// The host's side of a component library: the factory map that makes components by ProgID and
// the registration store that records which library provides which ProgID.

#include <string>

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/object.h"

namespace quorl {
class DynamicObject;
}

/// One class table row as handed to the host.
struct CKexClassInfo {
  quorl::BaseString<char> progId;
  quorl::BaseString<char> description;
  int flags = 0;
};

class CKexLibraryUtils {
 public:
  /// Derives the library identifier (the loaded module's file path) from a module handle: any
  /// address inside the module.
  static void SetLibraryIdentifier(void* module, quorl::BaseString<char>& identifier);
  static void InitFactoryComponentMap();
  static void PopulateFactoryComponentMap(CKexClassInfo& row);
  /// A new instance of a ProgID in the factory map; throws a quorl::Exception when unknown.
  static quorl::DynamicObject* CreateClassInstance(const char* progId);
  static void ClearFactoryComponentMap();
  /// The ProgIDs the factory map holds, in the order they were added.
  static quorl::Array<std::string> FactoryProgIds();
  /// The factory map's rows (ProgID and description), in the order they were added.
  static quorl::Array<CKexClassInfo> FactoryRows();

  /// Records every class in the registration store; throws a quorl::Exception on failure.
  static void RegisterLibraryClasses(const quorl::Array<CKexClassInfo>& classes, const char* libraryId);
  static void UnregisterLibraryClasses(const quorl::Array<CKexClassInfo>& classes, const char* libraryId);

  /// Where the registration store lives: a setting, else $DRAVELIN_REGISTRY, else
  /// $XDG_CONFIG_HOME/dravelin/registry.tsv (~/.config/dravelin/registry.tsv).
  static void SetRegistrationStorePath(const std::string& path);
  static std::string RegistrationStorePath();
  struct Registration {
    std::string progId, description, library;
  };
  /// The store's entries; an absent store has none.
  static quorl::Array<Registration> ReadRegistrationStore();
};
