/*
 * Collects sample records, settles which properties serve as features, and passes both to the
 * Bayesian or regression builder. Records are added first, since learn works on what has been
 * gathered so far; learnInto also writes the result to a file. The helpers at the end give the
 * builders a common notion of a usable value and store the training data inside the model.
 */
#include "quorl/model_learner.h"

#include "model_builders.h"
#include "quorl/learned_model_file.h"
#include "quorl/point.h"
#include "quorl/training_data_coding.h"

namespace quorl {

ModelLearnerOptions::Kind ModelLearnerOptions::parseKind(const WString& text) {
  if (text.equalsAscii("bayes", true)) return Kind::Bayes;
  if (text.equalsAscii("regression", true)) return Kind::Regression;
  throw BadParameterException(W("kind"), text);
}

ModelLearner::ModelLearner(ModelLearnerOptions options) : options_(std::move(options)) {
  // The checks read options_, since the parameter has already been moved from.
  if (options_.target.empty()) throw BadParameterException(W("target"), options_.target);
  if (options_.binCount < 1) throw BadParameterException(W("bins"), format(u"%d", options_.binCount));
}

// Keeps a new record built from the caller's one, with a cloned node. A record without a property
// collection still becomes a sample, just one without properties.
void ModelLearner::addRecord(iDataRecord* record) {
  if (!record) throwNullDereference();
  Ptr<CPropertyCollection> props = CPropertyCollection::newInstance();
  if (iPropertyCollection* p = record->getProperties()) props->merge(*p, true);
  Ptr<CDataRecord> copy = CDataRecord::newInstance(false);
  copy->getProperties()->merge(*props, true);
  copy->setRecordCode(record->getRecordCode());
  copy->setOutcome(1);
  if (record->hasNode()) copy->setNode(record->getNode()->cloneNode().get());
  records_.add(Sample{props, copy.get()});
}

Array<WString> ModelLearner::featureNames() const {
  // An explicit feature list wins. Otherwise the names are gathered over all records in order of
  // first appearance, without the target and the name property: records holding A, then B and A,
  // give A, B.
  if (!options_.features.empty()) return options_.features;
  Array<WString> names;
  for (const Sample& s : records_)
    for (std::size_t i = 0; i < s.properties->getCount(); ++i) {
      const WString& n = s.properties->getPropertyAt(i)->getName();
      if (n == options_.target || n == options_.nameProperty) continue;
      bool seen = false;
      for (const WString& m : names) seen = seen || m == n;
      if (!seen) names.add(n);
    }
  return names;
}

vcLearnedModel ModelLearner::learn() const {
  const Array<WString> features = featureNames();
  if (features.empty()) throw Exception(u"No feature properties to learn from");
  return options_.kind == ModelLearnerOptions::Kind::Bayes
             ? builders::buildBayes(options_, features, records_)
             : builders::buildRegression(options_, features, records_);
}

std::string ModelLearner::learnInto(const std::string& databaseRoot, const WString& modelPath) const {
  // Learning finishes before the file is touched, so a failure there leaves an existing model file
  // as it was.
  const vcLearnedModel model = learn();
  WString description = W(options_.kind == ModelLearnerOptions::Kind::Bayes ? "Naive Bayesian model of "
                                                                            : "Linear regression model of ");
  description += options_.target;
  return LearnedModelFile::write(databaseRoot, modelPath, model, description);
}

namespace builders {

// The returned pointer is borrowed from the property, so it must not outlive it.
Value* presentValue(const iPropertyCollection& props, const WString& name) {
  iProperty* p = props.findProperty(name);
  Value* v = p ? p->getValue() : nullptr;
  if (!v || v->isMissing() || v->isNull()) return nullptr;
  if (v->getType() == kStringType && v->getString().empty()) return nullptr;
  return v;
}

// Numbers, and texts that read whole as numbers: records from text sources carry their numbers
// as texts.
bool isNumeric(const Value* v) {
  if (!v) return false;
  if (v->getType() == kIntegerType || v->getType() == kDoubleType) return true;
  if (v->getType() != kStringType) return false;
  // The conversion itself is the test: a text that getDouble cannot read throws, and that counts
  // as not numeric.
  try {
    v->getDouble();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void storeTrainingData(vcLearnedModel& model, const ModelLearnerOptions& options, const vcPointInfo& info,
                       const Array<const ModelLearner::Sample*>& used) {
  // Each cache gets one record per used sample, in the same order, so the same record index refers
  // to the same sample in all of them.
  vcCache data, points, names;
  for (const ModelLearner::Sample* s : used) {
    trainingdata::writeDataRecord(data, s->record.get());
    data.SaveRecord();
    Array<Ptr<Value>> values;
    for (int e = 0; e < info.GetNumEntries(); ++e) {
      Value* v = presentValue(*s->properties, info.GetEntry(e).GetName());
      // A missing value holds the place of an absent one, so position e in the point still matches
      // entry e of the point info.
      values.add(v ? v->copy() : Ptr<Value>(make<MissingValue>()));
    }
    vcPoint point;
    point.setValues(std::move(values));
    trainingdata::writeByteArray(points, point.Serialize());
    points.SaveRecord();
    if (!options.nameProperty.empty()) {
      Value* n = presentValue(*s->properties, options.nameProperty);
      // A sample without a name still writes an entry; skipping it would shift the names of the
      // samples after it.
      trainingdata::writeWideString(names, n ? trainingdata::OptionalWString(n->getString()) : std::nullopt);
      names.SaveRecord();
    }
  }
  model.SetData(W("Data"), data);
  model.SetData(W("Properties"), points);
  if (!options.nameProperty.empty()) model.SetData(W("Names"), names);
}

}  // namespace builders

}  // namespace quorl
