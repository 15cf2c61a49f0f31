#include "host_session.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "runner_locations.h"

namespace dravelin::py {

namespace {

std::string extensionDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&extensionDirectory), &info) == 0 || !info.dli_fname) return ".";
  std::string p = info.dli_fname;
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::unique_ptr<quorl::ComponentLibrary>& loadedLibrary() {
  static std::unique_ptr<quorl::ComponentLibrary> lib;
  return lib;
}

struct DatabaseState {
  bool opened = false;
  quorl::Ptr<quorl::CComponentDatabase> db;
  std::string failure;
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

std::string hostDirectory() {
  std::string installed = extensionDirectory() + "/lib";
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return DRAVELIN_BUILD_PROGRAM_DIR;
}

std::string libraryLocation() { return dravelin::libraryLocation("", hostDirectory()); }

std::string databaseLocation() { return dravelin::databaseLocation("", hostDirectory()); }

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
  if (!s.opened) {
    // Tried once; a database that cannot be opened is left out of runs with a warning, as the
    // runner does.
    s.db = openDatabase(databaseLocation(), false, &s.failure);
    s.opened = true;
  }
  if (!s.db && warning) *warning = s.failure;
  return s.db.get();
}

quorl::CComponentDatabase& requiredDatabase() {
  if (quorl::CComponentDatabase* db = database()) return *db;
  // The default database cannot be opened: the command needs it, so its failure is the answer.
  openDatabase(databaseLocation(), true);
  throw quorl::Exception::fromText(quorl::fromUtf8(databaseState().failure));
}

PipelineRun::PipelineRun(const std::vector<Stage>& stages, const quorl::HostSettings& settings) {
  const quorl::ComponentLibrary& lib = library();  // a library that cannot load fails first
  stages_ = buildPipeline(lib, stages, database(&dbWarning_), settings);
  cursor_ = std::make_unique<PipelineCursor>(stages_);
}

quorl::iDataRecord* PipelineRun::next() {
  if (finished_) return nullptr;
  if (quorl::iDataRecord* r = cursor_->next()) return r;
  finished_ = true;
  cursor_->finish();
  return nullptr;
}

}  // namespace dravelin::py
