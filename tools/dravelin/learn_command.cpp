#include "learn_command.h"

#include <cstdio>

#include "pipeline.h"
#include "quorl/model_learner.h"
#include "record_output.h"

namespace dravelin {

namespace {

// Hands every record the source passes to the learner.
class LearnerOutput : public RecordOutput {
 public:
  explicit LearnerOutput(quorl::ModelLearner& learner) : learner_(learner) {}
  void write(quorl::iDataRecord& record) override {
    ++count_;
    learner_.addRecord(&record);
  }

 private:
  quorl::ModelLearner& learner_;
};

}  // namespace

int learnModel(const quorl::ComponentLibrary& library, const CommandLine& cl,
               quorl::CComponentDatabase* database, const std::string& databaseRoot) {
  quorl::ModelLearnerOptions options;
  options.kind = quorl::ModelLearnerOptions::parseKind(quorl::fromUtf8(cl.modelKind));
  options.target = quorl::fromUtf8(cl.target);
  if (!cl.features.empty()) {
    std::size_t from = 0;
    for (;;) {
      std::size_t comma = cl.features.find(',', from);
      std::string f = cl.features.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (!f.empty()) options.features.push_back(quorl::fromUtf8(f));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  if (!cl.bins.empty()) {
    try {
      options.binCount = std::stoi(cl.bins);
    } catch (const std::exception&) {
      throw UsageError("--bins takes a whole number, not '" + cl.bins + "'");
    }
    if (options.binCount < 1) throw UsageError("--bins takes a whole number of at least 1");
  }
  quorl::ModelLearner learner(options);
  auto stages = buildPipeline(library, cl.stages, database);
  LearnerOutput output(learner);
  runPipeline(stages, output, nullptr);
  std::string file = learner.learnInto(databaseRoot, quorl::fromUtf8(cl.modelName));
  std::fprintf(stderr, "dravelin: learned a %s model from %lld records into %s\n", cl.modelKind.c_str(),
               output.count(), file.c_str());
  return 0;
}

}  // namespace dravelin
