#pragma once
// The host component database: a folder tree of definition files. Every folder below the root is
// a database folder; every ".xml" file in it holds a component definition or a named map. All
// files are read when the database is opened; later look-ups never touch the file system, so a
// path given from outside cannot reach beyond the root.

#include <map>
#include <string>

#include "quorl/component_definition.h"
#include "quorl/text_map.h"

namespace quorl {

class CComponentDatabase : public iComponentDatabase {
 public:
  CComponentDatabase() = default;
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  /// Reads the folder tree below rootFolder (UTF-8 path). Throws a quorl::Exception when the
  /// folder cannot be read or a definition file does not parse (naming the file and line).
  static Ptr<CComponentDatabase> open(const std::string& rootFolder);
  /// An empty database, filled with addComponent and addMap.
  static Ptr<CComponentDatabase> newInstance() { return make<CComponentDatabase>(); }

  const std::string& rootFolder() const noexcept { return root_; }

  iPropertyCollection* getMap(const WString& mapName) override;
  /// The names of the folder's components (not of its subfolders), in name order; flags unused.
  void listFolder(const WString& folder, Array<WString>& names, int flags) override;
  void listSubfolders(const WString& folder, Array<WString>& names) override;
  /// The path of the component an item (path, name or identifier) names; others receives the
  /// paths of further components of the same name. False (location empty) when none.
  bool resolveComponentLocation(const WString& item, WString& location, bool flag,
                                Array<WString>& others) override;
  /// The canonical path of a component or folder the text names; false when it names neither.
  bool resolvePath(const WString& text, WString& out, bool flag) override;
  /// A copy of the definition that a path, name or identifier names; null when none. The copy
  /// may be changed freely.
  Ptr<iComponentInfo> findComponent(const WString& pathNameOrId) override;

  /// The stored definition itself, or null.
  const CComponentInfo* lookup(const WString& pathNameOrId) const;
  /// A copy of the definition whose ProgID is progId (compared exactly), so that a component run
  /// by its ProgID gets the defaults of its definition; null when none holds it. When several
  /// do, the first in componentPaths() order is answered and others (when given) receives the
  /// paths of the rest.
  Ptr<iComponentInfo> findComponentByProgId(const NString& progId, Array<WString>* others = nullptr) const;
  /// The path of a stored definition (as componentPaths() gives it); empty when not stored here.
  WString pathOf(const iComponentInfo* info) const;
  /// Every component's path, folders depth first in name order.
  Array<WString> componentPaths() const;
  bool hasFolder(const WString& folder) const;

  /// Makes a folder (with its parents) exist, even while it holds nothing.
  void addFolder(const WString& folder);
  /// Adds a definition under a folder (created with its parents when new).
  void addComponent(const WString& folder, Ptr<CComponentInfo> info);
  void addMap(const WString& name, Ptr<CTextMap> map);

 private:
  struct Entry {
    WString folder, name, path;
    Ptr<CComponentInfo> info;
  };
  struct Folder {
    Array<WString> subfolders;
    Array<std::size_t> components;
  };
  const Folder* folder(const WString& path) const;
  Folder& obtainFolder(const WString& canonical);
  const Entry* find(const WString& text) const;
  void collectPaths(const WString& folder, Array<WString>& out) const;

  std::string root_;
  Array<Entry> entries_;
  std::map<WString, Folder> folders_;
  Array<std::pair<WString, Ptr<CTextMap>>> maps_;
};

}  // namespace quorl
