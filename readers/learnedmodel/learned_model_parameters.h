#pragma once
// The learned model reader's parameters: which models ("Source", else "LearnedPropertyName"),
// what to emit of them ("OutputWhat"), which categories ("OutputCategories") and how many
// records at most ("MaximumNumberOfFeatures").

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/property.h"

namespace kex::learnedmodel {

/// What the reader emits of each model.
enum OutputMode : int {
  kBinInformation = 0,
  kPropertyInformation = 1,
  kEquationInformation = 2,
  kTrainingData = 3,
  kTrainingProperties = 4,
};

struct LearnedModelParameters {
  /// The model items as given (component locations, names or folders), blanks trimmed; empty
  /// items are kept for the caller to pass over.
  quorl::Array<quorl::WString> items;
  int outputMode = kBinInformation;
  /// The categories whose counts and probabilities are emitted; empty for all.
  quorl::Array<quorl::WString> outputCategories;
  /// The most records a run emits; -1 for no limit.
  int maximumNumberOfFeatures = -1;
};

/// Reads the parameters; an unknown "OutputWhat" text, or a "MaximumNumberOfFeatures" that is
/// not an integer, throws a quorl::BadParameterException naming the parameter.
LearnedModelParameters readLearnedModelParameters(quorl::iPropertyCollection* params);

}  // namespace kex::learnedmodel
