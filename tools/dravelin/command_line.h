#pragma once
// The runner's command line: a command, global options, and for `run` one or more stages, each a
// component with its parameters. `join` and `learn` read their own words (see join_command.h,
// learn_command.h).

#include <set>
#include <string>
#include <vector>

#include "pipeline.h"
#include "record_output.h"
#include "runner_error.h"

namespace dravelin {

/// The component the short form `dravelin FILE [NAME=VALUE ...]` runs, with Source=FILE.
inline constexpr const char* kShortFormComponent = "Korvath.FileReader.1";

struct CommandLine {
  std::string command;                 // a name of the command table (commands.h)
  std::string libraryPath;             // --library
  std::string registryPath;            // --registry
  std::string cacheRoot;               // --cache-root
  std::string databasePath;            // --database
  std::string outputPath;              // --output, -o: records go to this file instead of stdout
  std::string maxValueSize;            // --max-value-size
  std::string threads;                 // --threads
  OutputOptions output;                // --format, --count, --infer-types
  bool progress = true;                // --no-progress turns progress off
  bool verbose = false;                // --verbose: failures with every handler they passed
  bool version = false;                // --version
  bool strict = false;                 // --strict: unknown parameter names are usage errors, and
                                       // the readers' warnings failures
  std::vector<Stage> stages;           // run: the source first, then each --then consumer
  std::vector<std::string> arguments;  // other commands' words, in order
};

/// Parses argv; throws UsageError with a message a user can act on.
CommandLine parseCommandLine(int argc, char** argv);

/// Adds a NAME=VALUE word to a stage; throws UsageError for a word without a name or '=', or a
/// name given twice to the stage (`seen` holds the names given so far).
void addParameter(Stage& stage, std::set<std::string>& seen, const std::string& word);

/// The usage text of `dravelin --help` and `dravelin help`.
const char* usageText();

}  // namespace dravelin
