// dravelin: loads the component library and drives its components from the command line.
// Records go to stdout (or --output FILE), messages to stderr; the exit code tells what failed.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "error_text.h"
#include "output_stream.h"
#include "quorl/component_library.h"
#include "quorl/library_utils.h"
#include "quorl/persistent_cache.h"
#include "runner_locations.h"

#ifndef DRAVELIN_VERSION
#define DRAVELIN_VERSION "unknown"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLibrary = 3;
// What the shell reports for a program ended by the pipe signal: a reader that went away.
constexpr int kExitClosedPipe = 128 + SIGPIPE;

int usageError(const std::string& message) {
  std::fprintf(stderr, "dravelin: %s\nsee dravelin --help\n", message.c_str());
  return kExitUsage;
}

std::string libraryPath(const dravelin::CommandLine& cl) {
  return dravelin::libraryLocation(cl.libraryPath, dravelin::programDirectory());
}

// Whatever went to stdout must have reached it: a full disk is a failure, not a success.
int checkedStdout(int rc) {
  if (rc != 0) return rc;  // a failure is already told
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (errno == EPIPE) return kExitClosedPipe;
    std::fprintf(stderr, "dravelin: error: cannot write standard output: %s\n",
                 std::strerror(errno ? errno : EIO));
    return kExitFailure;
  }
  return rc;
}

int runCommand(const dravelin::CommandLine& cl, const dravelin::RunnerCommand& command) {
  dravelin::keepRaisedFailures();
  if (!cl.registryPath.empty()) CKexLibraryUtils::SetRegistrationStorePath(cl.registryPath);
  if (!cl.cacheRoot.empty()) quorl::vcPersistentCache::SetCacheRoot(cl.cacheRoot);

  std::unique_ptr<quorl::ComponentLibrary> lib;
  if (command.needsLibrary) {
    try {
      lib = quorl::ComponentLibrary::open(libraryPath(cl));
    } catch (const quorl::Exception& e) {
      std::fprintf(stderr, "dravelin: %s\n", e.utf8().c_str());
      return kExitLibrary;
    }
  }
  try {
    dravelin::OutputStream records = cl.outputPath.empty() ? dravelin::OutputStream(stdout, "standard output")
                                                           : dravelin::OutputStream::toFile(cl.outputPath);
    dravelin::CommandContext context{cl, lib.get(), records};
    int rc = command.run(context);
    if (rc == 0) records.commit();
    return rc;
  } catch (const dravelin::UsageError& e) {
    return usageError(e.what());
  } catch (const dravelin::OutputError& e) {
    if (e.closedPipe()) return kExitClosedPipe;
    std::fprintf(stderr, "dravelin: error: %s\n", e.what());
    return kExitFailure;
  } catch (const quorl::Exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "dravelin: error: %s\n", dravelin::failureText(e, cl.verbose).c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dravelin: error: %s\n", e.what());
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  dravelin::CommandLine cl;
  try {
    cl = dravelin::parseCommandLine(argc, argv);
  } catch (const dravelin::UsageError& e) {
    return usageError(e.what());
  }
  if (cl.version) {
    std::printf("dravelin %s\n", DRAVELIN_VERSION);
    return checkedStdout(0);
  }
  const dravelin::RunnerCommand* command = dravelin::findCommand(cl.command);
  if (!command) return usageError("unknown command '" + cl.command + "'");
  if (!cl.outputPath.empty() && !command->writesRecords)
    return usageError("--output applies to the records of 'run' and 'join', not to '" + cl.command + "'");
  return checkedStdout(runCommand(cl, *command));
}
