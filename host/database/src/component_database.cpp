/*
 * Loads a folder tree of XML definition files into memory and answers lookups by identifier, path,
 * name or ProgID. open checks the root folder and hands it to a TreeLoader, which walks the tree
 * and passes what it reads to addFolder, addComponent and addMap. Components live in entries_ in
 * load order, while a folder in folders_ holds indexes into entries_ and the names of its
 * subfolders. lookup, findComponent and the resolve methods all rest on find.
 */
#include "quorl/component_database.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "quorl/database_path.h"
#include "quorl/definition_file.h"

namespace quorl {

namespace fs = std::filesystem;

namespace {

// Orders names without regard to ASCII case, so that "a.xml" comes before "B.xml", where plain
// byte order would put 'B' (66) before 'a' (97). "A" and "a" tie after folding and are then
// ordered by their raw bytes, so the load order does not depend on how the file system lists them.
bool lessFolded(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = foldAsciiCase(a[i]), y = foldAsciiCase(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool hasXmlExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = foldAsciiCase(c);
  return ext == ".xml";
}

// Compares whole path elements, so with the root /data/db the path /data/db2 is outside, though
// its text starts the same. Both paths must be canonical, as a leftover ".." or link would make
// the comparison meaningless. The root counts as inside itself.
bool isInside(const fs::path& path, const fs::path& root) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

// Walks the file tree below the root; links are followed only while they stay inside the root,
// and a folder already walked is not walked again.
class TreeLoader {
 public:
  TreeLoader(CComponentDatabase& db, fs::path root) : db_(db), root_(std::move(root)) {}

  void walk(const fs::path& dir, const WString& folder) {
    std::error_code ec;
    fs::path canonical = fs::canonical(dir, ec);
    // Inserting the canonical path doubles as the check for a folder already walked, which also
    // ends link cycles.
    if (ec || !isInside(canonical, root_) || !visited_.insert(canonical).second) return;
    std::vector<fs::directory_entry> items;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
    if (ec) throw Exception(u"Cannot read component database folder '%s'", dir.string().c_str());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      return lessFolded(a.path().filename().string(), b.path().filename().string());
    });
    for (const auto& item : items) {
      std::string name = item.path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      fs::path target = fs::canonical(item.path(), ec);
      if (ec || !isInside(target, root_)) continue;
      if (fs::is_directory(target, ec)) {
        WString sub = DatabasePath::child(folder, fromUtf8(name));
        db_.addFolder(sub);
        walk(item.path(), sub);
      } else if (hasXmlExtension(name)) {
        // A file that cannot be read or interpreted throws from here, and the whole open fails
        // with it.
        DefinitionFile def = DefinitionFileReader::readFile(item.path().string());
        if (def.component) db_.addComponent(folder, def.component);
        if (def.map) db_.addMap(def.mapName, def.map);
      }
    }
  }

 private:
  CComponentDatabase& db_;
  fs::path root_;
  std::set<fs::path> visited_;
};

}  // namespace

const ClassTag& CComponentDatabase::classTag() {
  static const ClassTagDecl tag("quorl.CComponentDatabase");
  return tag;
}

void* CComponentDatabase::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CComponentDatabase::classTag()) return this;
  return iComponentDatabase::_SeekClassIdentity(tag);
}

Ptr<CComponentDatabase> CComponentDatabase::open(const std::string& rootFolder) {
  std::error_code ec;
  fs::path root = fs::canonical(fs::path(rootFolder), ec);
  if (ec || !fs::is_directory(root, ec))
    throw Exception(u"Cannot open the component database '%s': not a folder", rootFolder.c_str());
  Ptr<CComponentDatabase> db = make<CComponentDatabase>();
  db->root_ = rootFolder;
  db->obtainFolder(W("/"));
  TreeLoader(*db, root).walk(root, W("/"));
  return db;
}

// Finds or creates a folder together with its missing ancestors. For "/A/B" the last slash is at
// 2, so "B" is added to the subfolders of "/A", which is made the same way and adds "A" to "/".
// The parent is told a name only when the child is new, which keeps subfolders free of duplicates.
// The argument must already have the form DatabasePath::join gives.
CComponentDatabase::Folder& CComponentDatabase::obtainFolder(const WString& canonical) {
  auto it = folders_.find(canonical);
  if (it != folders_.end()) return it->second;
  folders_[canonical];
  if (canonical != W("/")) {
    std::size_t slash = canonical.rfind('/');
    WString parent = slash == 0 ? W("/") : canonical.substr(0, slash);
    obtainFolder(parent).subfolders.add(canonical.substr(slash + 1));
  }
  return folders_[canonical];
}

void CComponentDatabase::addFolder(const WString& path) {
  Array<WString> parts;
  if (!DatabasePath::split(path, parts)) throw Exception(u"Bad database folder '%ls'", path.c_str());
  obtainFolder(DatabasePath::join(parts));
}

void CComponentDatabase::addComponent(const WString& folder, Ptr<CComponentInfo> info) {
  Array<WString> parts;
  if (!info || !DatabasePath::split(folder, parts))
    throw Exception(u"Bad database folder '%ls'", folder.c_str());
  WString canonical = DatabasePath::join(parts);
  // The index is taken before the entry is added, so it is the position the new entry will get.
  obtainFolder(canonical).components.add(entries_.size());
  entries_.add(Entry{canonical, info->getName(), DatabasePath::child(canonical, info->getName()), info});
}

void CComponentDatabase::addMap(const WString& name, Ptr<CTextMap> map) {
  // The match is exact, so maps whose names differ only in case stay side by side, and getMap
  // tries the exact one first.
  for (auto& m : maps_) {
    if (m.first == name) {
      m.second = map;
      return;
    }
  }
  maps_.add({name, map});
}

const CComponentDatabase::Folder* CComponentDatabase::folder(const WString& path) const {
  Array<WString> parts;
  if (!DatabasePath::split(path, parts)) return nullptr;
  auto it = folders_.find(DatabasePath::join(parts));
  return it == folders_.end() ? nullptr : &it->second;
}

bool CComponentDatabase::hasFolder(const WString& path) const { return folder(path) != nullptr; }

iPropertyCollection* CComponentDatabase::getMap(const WString& mapName) {
  for (auto& m : maps_)
    if (m.first == mapName) return m.second.get();
  for (auto& m : maps_)
    if (m.first.equalsNoCase(mapName)) return m.second.get();
  return nullptr;
}

void CComponentDatabase::listFolder(const WString& path, Array<WString>& names, int) {
  names.clear();
  if (const Folder* f = folder(path))
    for (std::size_t i : f->components) names.add(entries_[i].name);
}

void CComponentDatabase::listSubfolders(const WString& path, Array<WString>& names) {
  names.clear();
  if (const Folder* f = folder(path)) names = f->subfolders;
}

// Tries identifier, then path, then bare name, and returns the first hit or null. In the path step
// the folder must match exactly and just the last part may differ in case. A bare "X" splits into
// one part, which leaves "/" as its folder, so a component in the root folder wins over one of the
// same name deeper down, even if that one was loaded first.
const CComponentDatabase::Entry* CComponentDatabase::find(const WString& text) const {
  if (text.empty()) return nullptr;
  for (const Entry& e : entries_)
    if (!e.info->getIdentifier().empty() && e.info->getIdentifier().equalsNoCase(text)) return &e;
  Array<WString> parts;
  if (DatabasePath::split(text, parts) && !parts.empty()) {
    WString name = parts.back();
    parts.pop_back();
    auto it = folders_.find(DatabasePath::join(parts));
    if (it != folders_.end()) {
      for (std::size_t i : it->second.components)
        if (entries_[i].name == name) return &entries_[i];
      for (std::size_t i : it->second.components)
        if (entries_[i].name.equalsNoCase(name)) return &entries_[i];
    }
  }
  for (const Entry& e : entries_)
    if (e.name == text) return &e;
  for (const Entry& e : entries_)
    if (e.name.equalsNoCase(text)) return &e;
  return nullptr;
}

// Hands out the stored definition itself, which the database owns; findComponent returns a copy
// whose values can be changed without touching the stored one.
const CComponentInfo* CComponentDatabase::lookup(const WString& text) const {
  const Entry* e = find(text);
  return e ? e->info.get() : nullptr;
}

// Goes through the tree in componentPaths order: the first match is returned as a copy, and the
// paths of further matches go to others when the caller passes it.
Ptr<iComponentInfo> CComponentDatabase::findComponentByProgId(const NString& progId,
                                                              Array<WString>* others) const {
  if (others) others->clear();
  if (progId.empty()) return nullptr;
  Ptr<iComponentInfo> found;
  for (const WString& path : componentPaths()) {
    const Entry* e = find(path);
    if (!e || e->info->getProgId() != progId) continue;
    if (!found)
      found = e->info->copyInfo();
    else if (others)
      others->add(e->path);
  }
  return found;
}

WString CComponentDatabase::pathOf(const iComponentInfo* info) const {
  if (!info) return {};
  // Identity comes first, as it alone tells apart two definitions that share a name and ProgID.
  for (const Entry& e : entries_)
    if (e.info.get() == info) return e.path;
  // A copy: the stored definition of the same name and ProgID.
  for (const Entry& e : entries_)
    if (e.info->getName() == info->getName() && e.info->getProgId() == info->getProgId()) return e.path;
  return {};
}

Ptr<iComponentInfo> CComponentDatabase::findComponent(const WString& text) {
  const Entry* e = find(text);
  return e ? e->info->copyInfo() : nullptr;
}

bool CComponentDatabase::resolveComponentLocation(const WString& item, WString& location, bool,
                                                  Array<WString>& others) {
  location.clear();
  others.clear();
  const Entry* e = find(item);
  if (!e) return false;
  location = e->path;
  for (const Entry& o : entries_)
    if (&o != e && o.name == e->name) others.add(o.path);
  return true;
}

bool CComponentDatabase::resolvePath(const WString& text, WString& out, bool) {
  // A component is tried before a folder, so it wins where both would fit the text.
  if (const Entry* e = find(text)) {
    out = e->path;
    return true;
  }
  Array<WString> parts;
  if (DatabasePath::split(text, parts) && folders_.count(DatabasePath::join(parts))) {
    out = DatabasePath::join(parts);
    return true;
  }
  return false;
}

// Depth first: a folder's own components, then its subfolders in the order they were added. The
// path must already be canonical.
void CComponentDatabase::collectPaths(const WString& path, Array<WString>& out) const {
  auto it = folders_.find(path);
  if (it == folders_.end()) return;
  for (std::size_t i : it->second.components) out.add(entries_[i].path);
  for (const WString& sub : it->second.subfolders) collectPaths(DatabasePath::child(path, sub), out);
}

Array<WString> CComponentDatabase::componentPaths() const {
  Array<WString> out;
  collectPaths(W("/"), out);
  return out;
}

}  // namespace quorl
