/*
 * Keeps two lists of component classes: a factory map in memory, from which CreateClassInstance
 * makes objects, and a tab-separated store on disk that notes which library a class comes from.
 * PopulateFactoryComponentMap must have added an identifier before an instance of it can be made.
 * Registering and unregistering read the whole store, change the rows in memory and write
 * everything back through writeStore. Failures to create an object or write the store are thrown
 * as exceptions.
 */
#include "quorl/library_utils.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "quorl/component.h"
#include "quorl/exception.h"

namespace {

// order keeps the identifiers as they were first added, which the sorted map cannot. Both hold the
// same identifiers.
struct FactoryMap {
  quorl::Array<std::string> order;
  std::map<std::string, std::string> descriptions;
};

FactoryMap& factory() {
  static FactoryMap f;
  return f;
}

std::string& storeSetting() {
  static std::string s;
  return s;
}

void ensureParentDir(const std::string& path) {
  // Starting at 1 skips the root slash. For /a/b/c.tsv the folders /a and /a/b are made, and the
  // last part is left alone as the file. A folder that exists already is no error.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string dir = path.substr(0, i);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
      throw quorl::Exception(u"Cannot create folder '%s' for the registration store: %s", dir.c_str(),
                             std::strerror(errno));
  }
}

void writeStore(const std::string& path, const quorl::Array<CKexLibraryUtils::Registration>& rows) {
  ensureParentDir(path);
  // Written aside and renamed, so that a failed write never leaves a half store.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    // The temporary file lies beside the store, so rename can replace the store in one step, and
    // the block closes the stream before that.
    std::ofstream out(tmp, std::ios::trunc);
    if (!out)
      throw quorl::Exception(u"Cannot write the registration store '%s': %s", path.c_str(),
                             std::strerror(errno));
    out << "# ProgID\tdescription\tlibrary\n";
    for (auto& r : rows) out << r.progId << '\t' << r.description << '\t' << r.library << '\n';
    // Flushed before the test, so that a full disk shows in the stream's state while the old store
    // is still in place.
    out.flush();
    if (!out) {
      ::unlink(tmp.c_str());
      throw quorl::Exception(u"Cannot write the registration store '%s'", path.c_str());
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may change errno.
    int err = errno;
    ::unlink(tmp.c_str());
    throw quorl::Exception(u"Cannot write the registration store '%s': %s", path.c_str(), std::strerror(err));
  }
}

}  // namespace

// Sets identifier to the path of the library that contains the address module, with symbolic links
// resolved where possible. A null or unknown address leaves identifier as it was.
void CKexLibraryUtils::SetLibraryIdentifier(void* module, quorl::BaseString<char>& identifier) {
  Dl_info info{};
  if (module && ::dladdr(module, &info) && info.dli_fname) {
    char* real = ::realpath(info.dli_fname, nullptr);
    identifier = quorl::NString(real ? real : info.dli_fname);
    std::free(real);
  }
}

void CKexLibraryUtils::InitFactoryComponentMap() { factory() = FactoryMap{}; }

void CKexLibraryUtils::PopulateFactoryComponentMap(CKexClassInfo& row) {
  std::string id = row.progId.c_str();
  // An identifier added again keeps its place in the order and only takes the new description.
  if (!factory().descriptions.count(id)) factory().order.add(id);
  factory().descriptions[id] = row.description.c_str();
}

// The identifier needs both a row in the factory map and a class that Class::find knows. An object
// that turns out not to be a DynamicObject is deleted before the throw, as no caller would receive
// it.
quorl::DynamicObject* CKexLibraryUtils::CreateClassInstance(const char* progId) {
  if (!progId || !factory().descriptions.count(progId))
    throw quorl::Exception(u"No component with the identifier '%s'", progId ? progId : "(null)");
  quorl::Class* cls = quorl::Class::find(progId);
  if (!cls) throw quorl::Exception(u"The class of '%s' is not registered", progId);
  quorl::Object* o = cls->createInstance();
  if (!o) throw quorl::Exception(u"The component '%s' could not be created", progId);
  auto* d = quorl::as<quorl::DynamicObject>(o);
  if (!d) {
    o->deleteInstance();
    throw quorl::Exception(u"'%s' is not a component", progId);
  }
  return d;
}

void CKexLibraryUtils::ClearFactoryComponentMap() { factory() = FactoryMap{}; }

quorl::Array<std::string> CKexLibraryUtils::FactoryProgIds() { return factory().order; }

quorl::Array<CKexClassInfo> CKexLibraryUtils::FactoryRows() {
  quorl::Array<CKexClassInfo> rows;
  for (const std::string& id : factory().order) {
    CKexClassInfo row;
    row.progId = quorl::NString(id.c_str());
    row.description = quorl::NString(factory().descriptions[id].c_str());
    rows.add(row);
  }
  return rows;
}

void CKexLibraryUtils::SetRegistrationStorePath(const std::string& path) { storeSetting() = path; }

// The path set by the program comes first, then the environment, and last the current folder if
// there is no home. An empty variable counts as unset. The path is worked out on each call, so a
// later change takes effect.
std::string CKexLibraryUtils::RegistrationStorePath() {
  if (!storeSetting().empty()) return storeSetting();
  if (const char* e = std::getenv("DRAVELIN_REGISTRY"); e && *e) return e;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return std::string(x) + "/dravelin/registry.tsv";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/dravelin/registry.tsv";
}

quorl::Array<CKexLibraryUtils::Registration> CKexLibraryUtils::ReadRegistrationStore() {
  quorl::Array<Registration> rows;
  std::ifstream in(RegistrationStorePath());
  std::string line;
  // A store that does not exist yet gives no lines and so an empty list, not an error.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Registration r;
    std::getline(fields, r.progId, '\t');
    std::getline(fields, r.description, '\t');
    // The last field runs to the end of the line, so a tab in the library's path survives.
    std::getline(fields, r.library);
    if (!r.progId.empty()) rows.add(r);
  }
  return rows;
}

void CKexLibraryUtils::RegisterLibraryClasses(const quorl::Array<CKexClassInfo>& classes,
                                              const char* libraryId) {
  auto rows = ReadRegistrationStore();
  for (const CKexClassInfo& c : classes) {
    Registration r{c.progId.c_str(), c.description.c_str(), libraryId ? libraryId : ""};
    bool replaced = false;
    for (auto& old : rows)
      if (old.progId == r.progId) {
        // Replaced in place, so a class registered again keeps its position in the store.
        old = r;
        replaced = true;
      }
    if (!replaced) rows.add(r);
  }
  writeStore(RegistrationStorePath(), rows);
}

void CKexLibraryUtils::UnregisterLibraryClasses(const quorl::Array<CKexClassInfo>& classes,
                                                const char* libraryId) {
  auto rows = ReadRegistrationStore();
  quorl::Array<Registration> kept;
  for (auto& r : rows) {
    bool drop = false;
    for (const CKexClassInfo& c : classes)
      if (r.progId == c.progId.c_str() && (!libraryId || !*libraryId || r.library == libraryId)) drop = true;
    if (!drop) kept.add(r);
  }
  writeStore(RegistrationStorePath(), kept);
}
