/*
 * Trains a model on the records of a component and stores it. Parsing gathers the option texts
 * first and converts them once all words are read, so options may come in any order. Running
 * drives the source through the ordinary pipeline with an output that feeds the learner instead of
 * printing, then learns from what was gathered.
 */
#include "learn_command.h"

#include <cstdio>
#include <set>

#include "command_line.h"
#include "record_output.h"

namespace dravelin {

namespace {

// Hands every record the source passes to the learner.
class LearnerOutput : public RecordOutput {
 public:
  // Keeps a reference, so the learner must outlive this output.
  explicit LearnerOutput(quorl::ModelLearner& learner) : learner_(learner) {}
  void write(quorl::iDataRecord& record) override {
    ++count_;
    learner_.addRecord(&record);
  }
  // Nothing to flush: learnModel starts the learning itself once the pipeline has returned.
  void finish() override {}

 private:
  quorl::ModelLearner& learner_;
};

}  // namespace

LearnOptions parseLearnArguments(const std::vector<std::string>& args) {
  LearnOptions o;
  std::string target, features, bins;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Picks the string the option's value goes into. --category and --response share one, so the
    // later of them wins, as does a repeated option.
    std::string* value = a == "--name"                            ? &o.modelName
                         : a == "--kind"                          ? &o.kindText
                         : a == "--category" || a == "--response" ? &target
                         : a == "--features"                      ? &features
                         : a == "--bins"                          ? &bins
                                                                  : nullptr;
    if (value) {
      // The next word is taken as the value whatever it looks like, even if it starts with a dash.
      if (i + 1 >= args.size()) throw UsageError("option " + a + " needs a value");
      *value = args[++i];
      continue;
    }
    if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option '" + a + "' for 'learn'");
    if (o.source.component.empty()) {
      o.source.component = a;
      continue;
    }
    addParameter(o.source, seen, a);
  }
  if (o.source.component.empty()) throw UsageError("'learn' needs a component identifier");
  if (o.modelName.empty()) throw UsageError("'learn' needs --name PATH for the model");
  if (target.empty())
    throw UsageError("'learn' needs --category NAME (bayes) or --response NAME (regression)");
  o.learner.kind = quorl::ModelLearnerOptions::parseKind(quorl::fromUtf8(o.kindText));
  o.learner.target = quorl::fromUtf8(target);
  std::size_t from = 0;
  // The condition only keeps out an empty list; the loop ends at the break after the last name.
  // "A,,B" gives A and B, and a trailing comma adds nothing.
  while (!features.empty()) {
    std::size_t comma = features.find(',', from);
    std::string f = features.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!f.empty()) o.learner.features.push_back(quorl::fromUtf8(f));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (!bins.empty()) {
    try {
      // std::stoi throws when it finds no number or one too large for int; both become the same
      // UsageError.
      o.learner.binCount = std::stoi(bins);
    } catch (const std::exception&) {
      throw UsageError("--bins takes a whole number, not '" + bins + "'");
    }
    if (o.learner.binCount < 1) throw UsageError("--bins takes a whole number of at least 1");
  }
  return o;
}

int learnModel(const quorl::ComponentLibrary& library, const LearnOptions& options,
               quorl::CComponentDatabase* database, const std::string& databaseRoot,
               const quorl::HostSettings& settings) {
  quorl::ModelLearner learner(options.learner);
  auto stages = buildPipeline(library, {options.source}, database, settings);
  LearnerOutput output(learner);
  runPipeline(stages, output);
  // Runs only if the pipeline succeeded: a failing source throws past this line, and no model is
  // stored.
  std::string file = learner.learnInto(databaseRoot, quorl::fromUtf8(options.modelName));
  // Goes to stderr, which keeps the report apart from record output.
  std::fprintf(stderr, "dravelin: learned a %s model from %lld records into %s\n", options.kindText.c_str(),
               output.count(), file.c_str());
  return 0;
}

}  // namespace dravelin
