#include "host_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace dravelin::py {

namespace {

std::string extensionDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&extensionDirectory), &info) == 0 || !info.dli_fname) return ".";
  std::string p = info.dli_fname;
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool readable(const std::string& p) { return ::access(p.c_str(), R_OK) == 0; }

std::unique_ptr<quorl::ComponentLibrary>& loadedLibrary() {
  static std::unique_ptr<quorl::ComponentLibrary> lib;
  return lib;
}

struct DatabaseState {
  bool tried = false;
  quorl::Ptr<quorl::CComponentDatabase> db;
  std::string failure;
  bool named = false;
};

DatabaseState& databaseState() {
  static DatabaseState s;
  return s;
}

}  // namespace

std::recursive_mutex& libraryLock() {
  static std::recursive_mutex m;
  return m;
}

std::string libraryLocation() {
  if (const char* e = std::getenv("DRAVELIN_LIBRARY"); e && *e) return e;
  std::string dir = extensionDirectory();
  for (const char* rel :
       {"/KexBaseSources.so", "/../../lib/KexBaseSources.so", "/../lib/KexBaseSources.so"}) {
    if (readable(dir + rel)) return dir + rel;
  }
  return dir + "/KexBaseSources.so";
}

std::string databaseLocation() {
  if (const char* e = std::getenv("DRAVELIN_DATABASE"); e && *e) return e;
  std::string installed = extensionDirectory() + "/database";
  if (readable(installed)) return installed;
  return DRAVELIN_DEFAULT_DATABASE;
}

const quorl::ComponentLibrary& library() {
  auto& lib = loadedLibrary();
  if (!lib) {
    lib = quorl::ComponentLibrary::open(libraryLocation());
    // The library stays loaded until the process ends: components made from it may outlive any
    // Python object, and unloading code that still has live objects would crash.
    static struct Keep {
      ~Keep() { loadedLibrary().release(); }
    } keep;
  }
  return *lib;
}

quorl::CComponentDatabase* database(std::string* warning) {
  DatabaseState& s = databaseState();
  if (!s.tried) {
    s.tried = true;
    const char* e = std::getenv("DRAVELIN_DATABASE");
    s.named = e && *e;
    try {
      s.db = quorl::CComponentDatabase::open(databaseLocation());
    } catch (const quorl::Exception& ex) {
      s.tried = s.named ? false : true;  // a named database is retried (and fails) every time
      if (s.named) throw;
      s.failure = ex.utf8();
    }
  }
  if (!s.db && warning) *warning = s.failure;
  return s.db.get();
}

quorl::CComponentDatabase& requiredDatabase() {
  DatabaseState& s = databaseState();
  if (quorl::CComponentDatabase* db = database()) return *db;
  throw quorl::Exception::fromText(quorl::fromUtf8(s.failure));
}

quorl::Ptr<quorl::iComponentInfo> findDefinition(quorl::CComponentDatabase& db,
                                                 const std::string& component) {
  if (auto info = db.findComponent(quorl::fromUtf8(component))) return info;
  // Not a path, name or identifier: the first definition that runs this ProgID.
  for (const auto& path : db.componentPaths()) {
    const quorl::CComponentInfo* info = db.lookup(path);
    if (info && component == info->getProgId().c_str()) return db.findComponent(path);
  }
  return nullptr;
}

}  // namespace dravelin::py
