#include "command_line.h"

#include <cstring>
#include <set>

namespace dravelin {

const char* usageText() {
  return R"(usage: dravelin [OPTIONS] COMMAND ...

commands:
  classes                      list the component classes of the library
  register | unregister        enter the library's classes into the registration store, or remove them
  run COMPONENT [NAME=VALUE ...] [--then COMPONENT [NAME=VALUE ...]] ...
                               run a source component and write each record it passes to stdout;
                               each --then stage receives the passed records as incoming records;
                               COMPONENT is a ProgID or a component of the database (path or name)
  join MAIN [NAME=VALUE ...] --lookup LOOKUP [NAME=VALUE ...] --key NAME[,NAME] [--left] [--all-matches]
                               each record of MAIN merged with its matches in LOOKUP (inner join by
                               default; --left keeps main records without a match)
  components [FOLDER]          list the component database
  help [COMPONENT]             this text, or a component's parameters from its definition
  learn --name PATH --kind bayes|regression --category|--response NAME [--features A,B]
        [--bins N] COMPONENT [NAME=VALUE ...]
                               learn a model from the records a source passes and store it,
                               with its training data, in the database under PATH

options (before or after the command):
  --library PATH               the component library (default: KexBaseSources.so beside the runner)
  --registry PATH              the registration store (default: ~/.config/dravelin/registry.tsv)
  --cache-root PATH            where record caches live (default: ~/.cache/dravelin)
  --format json|table|csv|tsv  output form of records (default: json, one object per line)
  --database PATH              the component database (default: $DRAVELIN_DATABASE, else the bundled one)
  --count                      run the whole pipeline but print only the number of records
  --no-progress                no progress lines on stderr
  --strict                     a parameter name the component's definition does not know is a
                               usage error (without it: a warning with the closest known names)
  --checkpoint save|restore    (after a stage's PROGID) set that stage's checkpoint behaviour

exit codes: 0 success, 1 the component failed, 2 usage error, 3 the library could not be loaded
)";
}

namespace {

bool takeValue(int& i, int argc, char** argv, const char* name, std::string& out) {
  std::string a = argv[i];
  std::string prefix = std::string(name) + "=";
  if (a == name) {
    if (i + 1 >= argc) throw UsageError(std::string("option ") + name + " needs a value");
    out = argv[++i];
    return true;
  }
  if (a.rfind(prefix, 0) == 0) {
    out = a.substr(prefix.size());
    return true;
  }
  return false;
}

OutputFormat parseFormat(const std::string& f) {
  if (f == "json" || f == "jsonl") return OutputFormat::kJson;
  if (f == "table") return OutputFormat::kTable;
  if (f == "csv") return OutputFormat::kCsv;
  if (f == "tsv") return OutputFormat::kTsv;
  throw UsageError("unknown output format '" + f + "' (use json, table, csv or tsv)");
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  Stage* stage = nullptr;
  std::set<std::string> seen;
  bool expectComponent = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string v;
    if (takeValue(i, argc, argv, "--library", cl.libraryPath)) continue;
    if (takeValue(i, argc, argv, "--registry", cl.registryPath)) continue;
    if (takeValue(i, argc, argv, "--cache-root", cl.cacheRoot)) continue;
    if (takeValue(i, argc, argv, "--database", cl.databasePath)) continue;
    if (takeValue(i, argc, argv, "--format", v)) {
      cl.format = parseFormat(v);
      continue;
    }
    if (a == "--count") {
      cl.countOnly = true;
      continue;
    }
    if (takeValue(i, argc, argv, "--name", cl.modelName)) continue;
    if (takeValue(i, argc, argv, "--kind", cl.modelKind)) continue;
    if (takeValue(i, argc, argv, "--category", cl.target)) continue;
    if (takeValue(i, argc, argv, "--response", cl.target)) continue;
    if (takeValue(i, argc, argv, "--features", cl.features)) continue;
    if (takeValue(i, argc, argv, "--bins", cl.bins)) continue;
    if (a == "--no-progress") {
      cl.progress = false;
      continue;
    }
    if (a == "--strict") {
      cl.strict = true;
      continue;
    }
    if (takeValue(i, argc, argv, "--checkpoint", v)) {
      if (!stage) throw UsageError("--checkpoint must follow a component");
      if (v != "save" && v != "restore")
        throw UsageError("--checkpoint takes save or restore, not '" + v + "'");
      stage->checkpoint = v;
      continue;
    }
    if (a == "--then") {
      if (cl.command != "run" || !stage) throw UsageError("--then must follow a component of 'run'");
      if (expectComponent) throw UsageError("--then must be followed by a component");
      expectComponent = true;
      continue;
    }
    if (cl.command == "join") {  // the join's own words are read by its parser
      cl.arguments.push_back(a);
      continue;
    }
    if (a == "-h" || a == "--help") {
      cl.command = "help";
      continue;
    }
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') throw UsageError("unknown option '" + a + "'");
    if (cl.command.empty()) {
      cl.command = a;
      if (cl.command == "run" || cl.command == "learn") expectComponent = true;
      continue;
    }
    if (cl.command != "run" && cl.command != "learn") {
      cl.arguments.push_back(a);
      continue;
    }
    if (expectComponent) {
      cl.stages.push_back(Stage{a, {}, ""});
      stage = &cl.stages.back();
      seen.clear();
      expectComponent = false;
      continue;
    }
    std::size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0)
      throw UsageError("parameter '" + a + "' must be written NAME=VALUE");
    std::string name = a.substr(0, eq);
    if (!seen.insert(name).second)
      throw UsageError("parameter '" + name + "' is given twice for " + stage->component);
    stage->params.emplace_back(name, a.substr(eq + 1));
  }
  if (cl.command.empty()) throw UsageError("no command given");
  if ((cl.command == "run" || cl.command == "learn") && (cl.stages.empty() || expectComponent))
    throw UsageError("'" + cl.command + "' needs a component identifier");
  if (cl.command == "learn") {
    if (cl.modelName.empty()) throw UsageError("'learn' needs --name PATH for the model");
    if (cl.target.empty())
      throw UsageError("'learn' needs --category NAME (bayes) or --response NAME (regression)");
    if (cl.modelKind.empty()) cl.modelKind = "bayes";
  }
  return cl;
}

}  // namespace dravelin
