/*
 * Maps command words to the functions that carry them out, through the table kCommands, which
 * findCommand searches. The commands that process records turn the command line into host
 * settings, open the component database and hand both to the pipeline, join or learning code. They
 * return an exit code and let failures travel as exceptions. Registration differs: the library
 * answers it with a result code, so the reason is taken from g_lastRaised, which the error sink
 * fills once keepRaisedFailures has been called.
 */
#include "commands.h"

#include <cstdio>
#include <cstdlib>

#include "database_commands.h"
#include "host_settings_options.h"
#include "join_command.h"
#include "learn_command.h"
#include "parameter_names.h"
#include "progress_reporter.h"
#include "quorl/library_utils.h"
#include "record_output.h"
#include "runner_locations.h"
#include "schema_command.h"

namespace dravelin {

namespace {

constexpr int kExitFailure = 1;

// Only the latest failure is held, as each one overwrites the one before; empty means none was
// reported.
std::string g_lastRaised;

void keepRaised(const quorl::Exception& e) { g_lastRaised = e.utf8(); }

// The component database a command works with; null when the bundled default cannot be opened
// (a database the user named must open, or the command fails).
quorl::Ptr<quorl::CComponentDatabase> openDatabase(const CommandLine& cl, bool required) {
  std::string why;
  // The qualifier is needed: without it the name would find this two-argument function, not the
  // one that opens a location.
  auto db =
      dravelin::openDatabase(databaseLocation(cl.databasePath), required || !cl.databasePath.empty(), &why);
  if (!db) std::fprintf(stderr, "dravelin: warning: no component database: %s\n", why.c_str());
  return db;
}

quorl::HostSettings settingsOf(const CommandLine& cl) {
  quorl::HostSettings settings = hostSettingsFrom(cl.maxValueSize, cl.threads);
  settings.strict = cl.strict;  // the readers' warnings become failures
  settings.verbose = cl.verbose;
  return settings;
}

int listClasses(CommandContext&) {
  for (auto& r : CKexLibraryUtils::FactoryRows())
    std::printf("%s\t%s\n", r.progId.c_str(), r.description.c_str());
  return 0;
}

int registration(const quorl::ComponentLibrary& lib, bool add) {
  long rc = add ? lib.registerServer() : lib.unregisterServer();
  if (rc != 0) {
    // Empty when the sink was not installed or nothing was raised; the message then ends after the
    // code, as in "registration failed (0x5)".
    const std::string& why = lastRaisedFailure();
    std::fprintf(stderr, "dravelin: %s failed (0x%lx)%s%s\n", add ? "registration" : "unregistration",
                 static_cast<unsigned long>(rc), why.empty() ? "" : ": ", why.c_str());
    return kExitFailure;
  }
  std::fprintf(stderr, "dravelin: %s the library's classes %s %s\n", add ? "registered" : "unregistered",
               add ? "in" : "from", CKexLibraryUtils::RegistrationStorePath().c_str());
  return 0;
}

// Dereferencing c.library relies on the needsLibrary flag being true in this command's row of
// kCommands; the same holds for the other functions that do it.
int registerClasses(CommandContext& c) { return registration(*c.library, true); }
int unregisterClasses(CommandContext& c) { return registration(*c.library, false); }

int runStages(CommandContext& c) {
  const CommandLine& cl = c.commandLine;
  const quorl::HostSettings settings = settingsOf(cl);
  auto db = openDatabase(cl, false);
  // Parameter names are checked before the pipeline is built, so under --strict a misspelled name
  // stops the command before any component runs.
  checkParameterNames(db.get(), cl.stages, cl.strict);
  auto stages = buildPipeline(*c.library, cl.stages, db.get(), settings);
  auto output = RecordOutput::make(cl.output, c.records, settings.threads);
  ProgressReporter progress(cl.progress);
  try {
    runPipeline(stages, *output, &progress);
  } catch (...) {
    // Progress is ended before the exception goes on, and the exception is rethrown unchanged
    // because a command reports failure by throwing.
    progress.finished();
    throw;
  }
  return 0;
}

int join(CommandContext& c) {
  const CommandLine& cl = c.commandLine;
  // Parsed first, so a usage error comes before the output or the database is touched.
  const JoinOptions options = parseJoinArguments(cl.arguments);
  const quorl::HostSettings settings = settingsOf(cl);
  auto out = RecordOutput::make(cl.output, c.records, settings.threads);
  auto db = openDatabase(cl, false);
  return runJoin(*c.library, options, *out, db.get(), settings);
}

int components(CommandContext& c) {
  const CommandLine& cl = c.commandLine;
  // With required set, failure to open is an exception and not null, so the result can be
  // dereferenced. The temporary pointer keeps the database alive until the call returns.
  return listComponents(*openDatabase(cl, true), cl.arguments.empty() ? "/" : cl.arguments[0]);
}

int help(CommandContext& c) {
  const CommandLine& cl = c.commandLine;
  if (cl.arguments.empty()) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  return describeComponent(*openDatabase(cl, true), cl.arguments[0]);
}

int learn(CommandContext& c) {
  const CommandLine& cl = c.commandLine;
  const LearnOptions options = parseLearnArguments(cl.arguments);
  // Without either setting the location would fall back to the database installed beside the
  // runner, and the model would be stored there.
  if (cl.databasePath.empty() && !std::getenv("DRAVELIN_DATABASE"))
    throw UsageError("'learn' stores the model in a database: give --database PATH");
  const quorl::HostSettings settings = settingsOf(cl);
  auto db = openDatabase(cl, true);
  return learnModel(*c.library, options, db.get(), databaseLocation(cl.databasePath), settings);
}

// Columns follow RunnerCommand: name, needsLibrary, writesRecords, run. A new command that reads
// its own dash options must also be named in parseCommandLine, or they are refused there as
// unknown.
const RunnerCommand kCommands[] = {
    {"classes", true, false, listClasses},
    {"register", true, false, registerClasses},
    {"unregister", true, false, unregisterClasses},
    {"run", true, true, runStages},
    {"join", true, true, join},
    {"components", false, false, components},
    {"help", false, false, help},
    {"learn", true, false, learn},
    {"schema", true, true, schemaCommand},
};

}  // namespace

void keepRaisedFailures() { quorl::setErrorSink(&keepRaised); }
const std::string& lastRaisedFailure() { return g_lastRaised; }

// The match is exact and case counts. The answer points into a static table, so it stays valid.
const RunnerCommand* findCommand(const std::string& name) {
  for (const RunnerCommand& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace dravelin
