/*
 * Builds a pipeline of a single source stage from the command's words, lets readSchema run it and
 * writes the result as a line of JSON. The first word picks the component, the others become its
 * parameters, and names are checked before anything is built.
 */
#include "schema_command.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "database_commands.h"
#include "host_settings_options.h"
#include "parameter_names.h"
#include "runner_locations.h"
#include "source_schema.h"

namespace dravelin {

int schemaCommand(CommandContext& c) {
  const CommandLine& cl = c.commandLine;
  if (cl.arguments.empty()) throw UsageError("'schema' needs a FILE or a COMPONENT");
  Stage stage;
  std::set<std::string> seen;
  const std::string& first = cl.arguments[0];
  struct stat info;
  // An existing path wins over a component of the same name; "-" is taken as the source without
  // looking for a file.
  if (first == "-" || ::stat(first.c_str(), &info) == 0) {
    stage.component = kShortFormComponent;
    stage.params.emplace_back("Source", first);
    seen.insert("Source");
  } else {
    stage.component = first;
  }
  for (std::size_t i = 1; i < cl.arguments.size(); ++i) addParameter(stage, seen, cl.arguments[i]);

  quorl::HostSettings settings = hostSettingsFrom(cl.maxValueSize, cl.threads);
  settings.strict = cl.strict;
  std::string why;
  // Only a database named by option must open; otherwise a failure is a warning and db stays null
  // for the calls below.
  auto db = openDatabase(databaseLocation(cl.databasePath), !cl.databasePath.empty(), &why);
  if (!db) std::fprintf(stderr, "dravelin: warning: no component database: %s\n", why.c_str());
  checkParameterNames(db.get(), {stage}, cl.strict);
  std::vector<PipelineStage> stages = buildPipeline(*c.library, {stage}, db.get(), settings);
  const std::string json = quorl::schemaJson(readSchema(stages[0])) + "\n";
  c.records.write(json);
  return 0;
}

}  // namespace dravelin
