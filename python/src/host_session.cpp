/*
 * Locates the component library and database relative to where the extension sits on disk, keeps
 * one library loaded for the process, and runs pipelines over them. A run takes the shared
 * library, opens a database of its own, builds its stages from both and sets a cursor over them.
 * next() then pulls records until the cursor has no more, and finishes it. The library pointer is
 * shared between threads behind a mutex.
 */
#include "host_session.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "runner_locations.h"

namespace dravelin::py {

namespace {

std::string extensionDirectory() {
  // dladdr on a function of this very code names the shared object that holds it; a name without a
  // slash gives the current folder.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&extensionDirectory), &info) == 0 || !info.dli_fname) return ".";
  std::string p = info.dli_fname;
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

struct LoadedLibrary {
  std::mutex mutex;
  const quorl::ComponentLibrary* lib = nullptr;
};

LoadedLibrary& loadedLibrary() {
  // Never destroyed: the library stays loaded until the process ends, since components made from
  // it may outlive any Python object, and unloading code that still has live objects would crash.
  static auto* l = new LoadedLibrary;
  return *l;
}

}  // namespace

std::string hostDirectory() {
  std::string installed = extensionDirectory() + "/lib";
  std::error_code ec;
  // The error_code form does not throw: a folder that cannot be examined counts as absent, and the
  // build folder is used.
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return DRAVELIN_BUILD_PROGRAM_DIR;
}

std::string libraryLocation() { return dravelin::libraryLocation("", hostDirectory()); }

std::string databaseLocation() { return dravelin::databaseLocation("", hostDirectory()); }

const quorl::ComponentLibrary& library() {
  LoadedLibrary& l = loadedLibrary();
  std::lock_guard<std::mutex> lock(l.mutex);
  // If open throws, lib stays null and the lock is released, so a later call starts over.
  if (!l.lib) l.lib = quorl::ComponentLibrary::open(libraryLocation()).release();
  return *l.lib;
}

quorl::Ptr<quorl::CComponentDatabase> openSessionDatabase(std::string* warning) {
  return openDatabase(databaseLocation(), false, warning);
}

quorl::Ptr<quorl::CComponentDatabase> openRequiredDatabase() {
  return openDatabase(databaseLocation(), true);
}

PipelineRun::PipelineRun(const std::vector<Stage>& stages, const quorl::HostSettings& settings,
                         RunObserver* observer) {
  const quorl::ComponentLibrary& lib = library();  // a library that cannot load fails first
  database_ = openSessionDatabase(&dbWarning_);
  stages_ = buildPipeline(lib, stages, database_.get(), settings);
  cursor_ = std::make_unique<PipelineCursor>(stages_, observer);
}

quorl::iDataRecord* PipelineRun::next() {
  if (finished_) return nullptr;
  if (quorl::iDataRecord* r = cursor_->next()) return r;
  // Set before finish(), so that if finish() throws, a later call answers null instead of
  // finishing again.
  finished_ = true;
  cursor_->finish();
  return nullptr;
}

}  // namespace dravelin::py
