#pragma once
// ModelLearner: learns a model from records given one by one, and stores it with its training
// data as a learned model definition in a component database folder tree.
//
//   quorl::ModelLearnerOptions options;
//   options.kind = quorl::ModelLearnerOptions::parseKind(u"bayes");
//   options.target = u"Activity";
//   quorl::ModelLearner learner(options);
//   for (each record a source emits) learner.addRecord(record);
//   learner.learnInto("/path/to/database", u"Models/MyModel");

#include <string>

#include "quorl/learned_model.h"

namespace quorl {

struct ModelLearnerOptions {
  enum class Kind { Bayes, Regression };
  /// Bayes: a Laplacian-corrected naive Bayesian model of the categories of the target
  /// property. Regression: a multiple linear regression of the numeric target by least squares.
  Kind kind = Kind::Bayes;
  /// The category property (Bayes) or the response property (Regression).
  WString target;
  /// The input properties; empty takes every property the records carry but the target and the
  /// name property, in the order first seen.
  Array<WString> features;
  /// Bayes: number of equal-width bins of a numeric property.
  int binCount = 10;
  /// When set, the property whose text names each training item.
  WString nameProperty;

  /// "bayes" or "regression" (letters A to Z compared without regard to case); anything else
  /// throws quorl::BadParameterException for "kind".
  static Kind parseKind(const WString& text);
};

class ModelLearner {
 public:
  explicit ModelLearner(ModelLearnerOptions options);
  /// Keeps a copy of the record's properties and its encoded form for the model's "Data".
  void addRecord(iDataRecord* record);
  int recordCount() const noexcept { return static_cast<int>(records_.size()); }
  /// Learns the model from the records given. Throws a quorl::Exception when no record carries
  /// the target, a regression property is not numeric, or the regression cannot be solved.
  vcLearnedModel learn() const;
  /// learn, then write the model as "<databaseRoot>/<modelPath>.xml"; answers the file written.
  std::string learnInto(const std::string& databaseRoot, const WString& modelPath) const;

  /// One record as the builders see it.
  struct Sample {
    Ptr<CPropertyCollection> properties;
    Ptr<iDataRecord> record;
  };

 private:
  Array<WString> featureNames() const;
  ModelLearnerOptions options_;
  Array<Sample> records_;
};

}  // namespace quorl
