// dravelin: loads the component library and drives its components from the command line.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "database_commands.h"
#include "join_command.h"
#include "learn_command.h"
#include "parameter_names.h"
#include "pipeline.h"
#include "progress_reporter.h"
#include "quorl/component_library.h"
#include "quorl/library_utils.h"
#include "quorl/persistent_cache.h"
#include "record_output.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLibrary = 3;

// The last exception a component or the library reported; explains failures answered as codes.
std::string g_lastRaised;

void keepRaised(const quorl::Exception& e) { g_lastRaised = e.utf8(); }

std::string runnerDirectory() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/'));
}

std::string libraryPath(const dravelin::CommandLine& cl) {
  if (!cl.libraryPath.empty()) return cl.libraryPath;
  if (const char* e = std::getenv("DRAVELIN_LIBRARY"); e && *e) return e;
  std::string dir = runnerDirectory();
  for (const char* rel :
       {"/../lib/KexBaseSources.so", "/KexBaseSources.so", "/../lib/dravelin/KexBaseSources.so"}) {
    std::string p = dir + rel;
    if (::access(p.c_str(), R_OK) == 0) return p;
  }
  return dir + "/../lib/KexBaseSources.so";
}

int listClasses() {
  auto rows = CKexLibraryUtils::FactoryRows();
  for (auto& r : rows) std::printf("%s\t%s\n", r.progId.c_str(), r.description.c_str());
  return 0;
}

int registration(const quorl::ComponentLibrary& lib, bool add) {
  long rc = add ? lib.registerServer() : lib.unregisterServer();
  if (rc != 0) {
    std::fprintf(stderr, "dravelin: %s failed (0x%lx)%s%s\n", add ? "registration" : "unregistration",
                 static_cast<unsigned long>(rc), g_lastRaised.empty() ? "" : ": ", g_lastRaised.c_str());
    return kExitFailure;
  }
  std::fprintf(stderr, "dravelin: %s the library's classes %s %s\n", add ? "registered" : "unregistered",
               add ? "in" : "from", CKexLibraryUtils::RegistrationStorePath().c_str());
  return 0;
}

// The component database a command works with; null when the bundled default cannot be opened
// (a database the user named must open, or the command fails).
quorl::Ptr<quorl::CComponentDatabase> openDatabase(const dravelin::CommandLine& cl, bool required) {
  std::string where = dravelin::databaseLocation(cl.databasePath);
  try {
    return quorl::CComponentDatabase::open(where);
  } catch (const quorl::Exception& e) {
    if (required || !cl.databasePath.empty()) throw;
    std::fprintf(stderr, "dravelin: warning: no component database: %s\n", e.utf8().c_str());
    return nullptr;
  }
}

int run(const quorl::ComponentLibrary& lib, const dravelin::CommandLine& cl) {
  auto db = openDatabase(cl, false);
  dravelin::checkParameterNames(db.get(), cl.stages, cl.strict);
  auto stages = dravelin::buildPipeline(lib, cl.stages, db.get());
  auto output = dravelin::RecordOutput::make(cl.format, cl.countOnly, stdout);
  dravelin::ProgressReporter progress(cl.progress);
  try {
    dravelin::runPipeline(stages, *output, &progress);
  } catch (...) {
    progress.finish();
    std::fflush(stdout);
    throw;
  }
  output->finish();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  dravelin::CommandLine cl;
  try {
    cl = dravelin::parseCommandLine(argc, argv);
  } catch (const dravelin::UsageError& e) {
    std::fprintf(stderr, "dravelin: %s\n\n%s", e.what(), dravelin::usageText());
    return kExitUsage;
  }
  if (cl.command == "help" && cl.arguments.empty()) {
    std::fputs(dravelin::usageText(), stdout);
    return 0;
  }
  const bool known = cl.command == "classes" || cl.command == "register" || cl.command == "unregister" ||
                     cl.command == "run" || cl.command == "components" || cl.command == "help" ||
                     cl.command == "learn" || cl.command == "join";
  if (!known) {
    std::fprintf(stderr, "dravelin: unknown command '%s'\n\n%s", cl.command.c_str(), dravelin::usageText());
    return kExitUsage;
  }
  quorl::setErrorSink(&keepRaised);
  if (!cl.registryPath.empty()) CKexLibraryUtils::SetRegistrationStorePath(cl.registryPath);
  if (!cl.cacheRoot.empty()) quorl::vcPersistentCache::SetCacheRoot(cl.cacheRoot);
  if (cl.command == "learn" && cl.databasePath.empty() && !std::getenv("DRAVELIN_DATABASE")) {
    std::fprintf(stderr, "dravelin: 'learn' stores the model in a database: give --database PATH\n");
    return kExitUsage;
  }

  std::unique_ptr<quorl::ComponentLibrary> lib;
  try {
    lib = quorl::ComponentLibrary::open(libraryPath(cl));
  } catch (const quorl::Exception& e) {
    std::fprintf(stderr, "dravelin: %s\n", e.utf8().c_str());
    return kExitLibrary;
  }
  try {
    if (cl.command == "classes") return listClasses();
    if (cl.command == "register") return registration(*lib, true);
    if (cl.command == "unregister") return registration(*lib, false);
    if (cl.command == "components")
      return dravelin::listComponents(*openDatabase(cl, true), cl.arguments.empty() ? "/" : cl.arguments[0]);
    if (cl.command == "help") return dravelin::describeComponent(*openDatabase(cl, true), cl.arguments[0]);
    if (cl.command == "join") {
      auto out = dravelin::RecordOutput::make(cl.format, cl.countOnly, stdout);
      auto db = openDatabase(cl, false);
      int rc = dravelin::runJoin(*lib, dravelin::parseJoinArguments(cl.arguments), *out, db.get());
      out->finish();
      return rc;
    }
    if (cl.command == "learn") {
      auto db = openDatabase(cl, true);
      return dravelin::learnModel(*lib, cl, db.get(), dravelin::databaseLocation(cl.databasePath));
    }
    return run(*lib, cl);
  } catch (const dravelin::UsageError& e) {
    std::fprintf(stderr, "dravelin: %s\n", e.what());
    return kExitUsage;
  } catch (const quorl::Exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "dravelin: error:\n%s\n", e.utf8().c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dravelin: error: %s\n", e.what());
    return kExitFailure;
  }
}
