#pragma once
// `dravelin learn --name PATH [--kind bayes|regression] --category|--response NAME
// [--features A,B] [--bins N] COMPONENT [NAME=VALUE ...]`: learns a model from the records a
// source passes and stores it in the database.

#include <string>
#include <vector>

#include "pipeline.h"
#include "quorl/component_database.h"
#include "quorl/component_library.h"
#include "quorl/model_learner.h"

namespace dravelin {

struct LearnOptions {
  Stage source;
  std::string modelName;  // where the model goes in the database
  quorl::ModelLearnerOptions learner;
  std::string kindText = "bayes";
};

/// Parses the words after `learn` (global options already taken). Throws UsageError.
LearnOptions parseLearnArguments(const std::vector<std::string>& args);

int learnModel(const quorl::ComponentLibrary& library, const LearnOptions& options,
               quorl::CComponentDatabase* database, const std::string& databaseRoot,
               const quorl::HostSettings& settings);

}  // namespace dravelin
