/*
 * Reads argv in one pass from left to right. Each word is first tried as a global option, so these
 * work before or after the command; what is left is read by the command found so far. For `run`, a
 * component word opens a stage, NAME=VALUE words go to it through addParameter, and --then
 * announces the next one. Other commands get their words collected in arguments. A word the parser
 * refuses ends the pass with a UsageError, so the caller gets a complete CommandLine or none.
 */
#include "command_line.h"

#include <sys/stat.h>

#include "commands.h"
#include "host_settings_options.h"
#include "parameter_names.h"
#include "quorl/parameter_check.h"

namespace dravelin {

// Nothing ties this text to the code: a new option in parseCommandLine or a new row in kCommands
// has to be added here by hand.
const char* usageText() {
  return R"(usage: dravelin [OPTIONS] COMMAND ...
       dravelin [OPTIONS] FILE [NAME=VALUE ...]   (the file reader on FILE; - reads standard input)

commands:
  classes                      list the component classes of the library
  register | unregister        enter the library's classes into the registration store, or remove them
  run COMPONENT [NAME=VALUE ...] [--then COMPONENT [NAME=VALUE ...]] ...
                               run a source component and write each record it passes to stdout;
                               each --then stage receives the passed records as incoming records;
                               COMPONENT is a ProgID or a component of the database (path or name)
  join MAIN [NAME=VALUE ...] --lookup LOOKUP [NAME=VALUE ...] --key NAME[,NAME] [--left]
       [--all-matches] [--key-type text|number] [--index-dir DIR]
                               each record of MAIN merged with its matches in LOOKUP (inner join by
                               default; --left keeps main records without a match)
  schema FILE|COMPONENT [NAME=VALUE ...]
                               what the source holds, as one JSON object: its tables (a transport
                               file's members: name, label, dates) and each one's columns (name,
                               type, length, label, format); a reader that declares none gives the
                               columns of its first record
  components [FOLDER]          list the component database
  help [COMPONENT]             this text, or a component's parameters from its definition
  learn --name PATH --kind bayes|regression --category|--response NAME [--features A,B]
        [--bins N] COMPONENT [NAME=VALUE ...]
                               learn a model from the records a source passes and store it,
                               with its training data, in the database under PATH

options (before or after the command):
  --format json|table|csv|tsv  output form of records (default: json, one object per line)
  -o, --output FILE            write the records to FILE (replaced only when the run succeeds)
  --count                      run the whole pipeline but print only the number of records
  --infer-types                json: texts that read as numbers or booleans print as such
  --library PATH               the component library (default: KexBaseSources.so beside the runner)
  --registry PATH              the registration store (default: ~/.config/dravelin/registry.tsv)
  --cache-root PATH            where record caches live (default: ~/.cache/dravelin)
  --database PATH              the component database (default: $DRAVELIN_DATABASE, else the bundled one)
  --max-value-size SIZE        the longest line, value or XML text a reader holds (default 64M;
                               suffixes K, M, G; $DRAVELIN_MAX_VALUE_SIZE)
  --threads N                  threads a reader may use (default 0: all processors; $DRAVELIN_THREADS)
  --no-progress                no progress lines on stderr
  --verbose                    failures with every handler they passed
  --strict                     a parameter name the component's definition does not know is a
                               usage error (without it: a warning with the closest known names),
                               and a reader's warning about its input is a failure
  --checkpoint save|restore    (after a stage's component) set that stage's checkpoint behaviour
  --version                    print the runner's version
  -h, --help                   this text

exit codes: 0 success, 1 the component failed or output could not be written, 2 usage error,
3 the library could not be loaded
)";
}

void addParameter(Stage& stage, std::set<std::string>& seen, const std::string& word) {
  // The first '=' splits the word, so a value may hold more of them: `Filter=a=b` gives the name
  // Filter and the value a=b. `Filter=` gives an empty value, while `=b` is refused.
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("parameter '" + word + "' must be written NAME=VALUE");
  const std::string name = word.substr(0, eq);
  // Noted before the parameter is stored, so a name refused as a duplicate never reaches
  // stage.params.
  noteParameterName(seen, name, stage.component);
  stage.params.emplace_back(name, word.substr(eq + 1));
}

namespace {

// Accepts both `NAME VALUE` and `NAME=VALUE`. The first form moves i onto the value, so the
// caller's loop does not read that word again; the next word is taken whatever it looks like. On
// false, i and out are unchanged.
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

// Anything stat can find counts, a directory included; "-" counts without a look at the file
// system because it stands for standard input.
bool isPath(const std::string& word) {
  struct stat st;
  return word == "-" || ::stat(word.c_str(), &st) == 0;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  // Points into cl.stages, whose push_back may move the elements, so it is set anew after each
  // one. It stays null until the first component, and `seen` holds the names given to this same
  // stage.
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
    if (takeValue(i, argc, argv, "--output", cl.outputPath) ||
        takeValue(i, argc, argv, "-o", cl.outputPath)) {
      // `--output=` would leave the path empty, which could not be told from the option not being
      // given.
      if (cl.outputPath.empty()) throw UsageError("--output needs a file name");
      continue;
    }
    if (takeValue(i, argc, argv, "--max-value-size", cl.maxValueSize)) {
      // The result is dropped: the call checks the text while the option's name is at hand. The
      // text itself is kept, and settingsOf hands it on later.
      parseByteSize(cl.maxValueSize, "--max-value-size");
      continue;
    }
    if (takeValue(i, argc, argv, "--threads", cl.threads)) {
      parseThreadCount(cl.threads, "--threads");
      continue;
    }
    if (takeValue(i, argc, argv, "--format", v)) {
      if (!parseOutputFormat(v, cl.output.format))
        throw UsageError("unknown output format '" + v + "' (use json, table, csv or tsv)");
      continue;
    }
    if (a == "--count") {
      cl.output.countOnly = true;
      continue;
    }
    if (a == "--infer-types") {
      cl.output.inferTypes = true;
      continue;
    }
    if (a == "--no-progress") {
      cl.progress = false;
      continue;
    }
    if (a == "--verbose") {
      cl.verbose = true;
      continue;
    }
    if (a == "--version") {
      cl.version = true;
      continue;
    }
    if (a == "--strict") {
      cl.strict = true;
      continue;
    }
    if (takeValue(i, argc, argv, "--checkpoint", v)) {
      // Applies to the stage opened last: in `run A --checkpoint save --then B` it is A that gets
      // "save".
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
    // Must stay below the global options and above the help and unknown-option checks. In `join A
    // --lookup B --count`, --count is taken above, while --lookup reaches arguments instead of
    // being refused as unknown.
    if (cl.command == "join" || cl.command == "learn" || cl.command == "schema") {  // read by their parsers
      cl.arguments.push_back(a);
      continue;
    }
    if (a == "-h" || a == "--help") {
      cl.command = "help";
      continue;
    }
    // A lone "-" has size 1 and passes, so it can still name standard input below.
    if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option '" + a + "'");
    if (cl.command.empty()) {
      // A command name wins over a file of the same name; a file called run is reached as ./run. A
      // word that is neither is kept as the command, unchecked here.
      if (!findCommand(a) && isPath(a)) {
        // The short form: the file reader on that file.
        cl.command = "run";
        cl.stages.push_back(Stage{kShortFormComponent, {{"Source", a}}, ""});
        stage = &cl.stages.back();
        // Source is already taken by the file name, so a later Source=... word counts as given
        // twice.
        seen = {quorl::parameterNameKey("Source")};
        continue;
      }
      cl.command = a;
      if (cl.command == "run") expectComponent = true;
      continue;
    }
    if (cl.command != "run") {
      cl.arguments.push_back(a);
      continue;
    }
    // Set by `run` and by --then, so exactly one word after either is read as a component and not
    // as a parameter.
    if (expectComponent) {
      cl.stages.push_back(Stage{a, {}, ""});
      stage = &cl.stages.back();
      seen.clear();
      expectComponent = false;
      continue;
    }
    // stage cannot be null here: the short form sets it at once, and after `run` expectComponent
    // stays true until a component has set it.
    addParameter(*stage, seen, a);
  }
  // --version may stand alone, and command is then empty in the result; callers have to look at
  // version before they look the command up.
  if (cl.command.empty()) {
    if (cl.version) return cl;
    throw UsageError("no command given");
  }
  // expectComponent is still true when the words ended too early, as in `run` or `run A --then`.
  if (cl.command == "run" && (cl.stages.empty() || expectComponent))
    throw UsageError("'run' needs a component identifier");
  return cl;
}

}  // namespace dravelin
