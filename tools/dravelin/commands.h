#pragma once
// The runner's command table: each command's name, whether it needs the component library, and
// what it does.

#include <memory>

#include "command_line.h"
#include "output_stream.h"
#include "quorl/component_library.h"

namespace dravelin {

/// What a command works with.
struct CommandContext {
  const CommandLine& commandLine;
  const quorl::ComponentLibrary* library;  // null for commands that need none
  OutputStream& records;                   // where records go (stdout or --output)
};

struct RunnerCommand {
  const char* name;
  bool needsLibrary;
  bool writesRecords;           // --output applies
  int (*run)(CommandContext&);  // answers the exit code; failures are thrown
};

/// Keeps the last failure a component or the library reported through the error sink; it
/// explains failures the library answers as result codes (registration).
void keepRaisedFailures();
const std::string& lastRaisedFailure();

/// The command of that name, or null.
const RunnerCommand* findCommand(const std::string& name);

}  // namespace dravelin
