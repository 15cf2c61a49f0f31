#pragma once
// The two kinds of model the learner builds.

#include "quorl/model_learner.h"
#include "quorl/point_info.h"

namespace quorl::builders {

vcLearnedModel buildBayes(const ModelLearnerOptions& options, const Array<WString>& features,
                          const Array<ModelLearner::Sample>& samples);
vcLearnedModel buildRegression(const ModelLearnerOptions& options, const Array<WString>& features,
                               const Array<ModelLearner::Sample>& samples);

/// The value of a property (null when absent, empty or missing).
Value* presentValue(const iPropertyCollection& props, const WString& name);
bool isNumeric(const Value* v);

/// Stores the training data sets shared by both kinds: "Data" (the records), "Properties" (one
/// serialized point per item over the point info's entries), and "Names" when a name property
/// is set.
void storeTrainingData(vcLearnedModel& model, const ModelLearnerOptions& options, const vcPointInfo& info,
                       const Array<const ModelLearner::Sample*>& used);

}  // namespace quorl::builders
