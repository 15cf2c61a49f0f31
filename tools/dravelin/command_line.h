#pragma once
// The runner's command line: a command, global options, and for `run` one or more stages, each a
// component with its parameters.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dravelin {

/// A mistake in how the runner was called; exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Stage {
  std::string component;                                    // ProgID (or, later, a definition name)
  std::vector<std::pair<std::string, std::string>> params;  // in the order given
  std::string checkpoint;                                   // "", "save" or "restore"
};

enum class OutputFormat { kJson, kTable, kCsv, kTsv };

struct CommandLine {
  std::string command;       // classes, register, unregister, run, help
  std::string libraryPath;   // --library
  std::string registryPath;  // --registry
  std::string cacheRoot;     // --cache-root
  std::string databasePath;  // --database
  OutputFormat format = OutputFormat::kJson;
  bool countOnly = false;              // --count
  bool progress = true;                // --no-progress turns progress off
  bool strict = false;                 // --strict: unknown parameter names are usage errors
  std::vector<Stage> stages;           // run: the source first, then each --then consumer
  std::vector<std::string> arguments;  // other commands' plain arguments
  // learn: what to learn and where the model goes.
  std::string modelName, modelKind, target, features, bins;
};

/// Parses argv; throws UsageError with a message a user can act on.
CommandLine parseCommandLine(int argc, char** argv);

/// The usage text printed by `dravelin help` with no argument and on usage errors.
const char* usageText();

}  // namespace dravelin
