/*
 * Turns the reader's parameter collection into a LearnedModelParameters value, starting from the
 * struct's defaults and replacing only what is given. The helpers keep apart a parameter that is
 * absent, one that is defined without a value and one with an empty text, since these lead to
 * different results.
 */
#include "readers/learnedmodel/learned_model_parameters.h"

#include <climits>

#include "quorl/constants.h"
#include "quorl/exception.h"
#include "quorl/util.h"
#include "quorl/value.h"

namespace kex::learnedmodel {

namespace {

using quorl::W;
using quorl::WString;

int parseOutputMode(const WString& text) {
  struct Entry {
    const char* text;
    int mode;
  };
  static const Entry kModes[] = {
      {"Bin Information", kBinInformation},           {"Property Information", kPropertyInformation},
      {"Equation Information", kEquationInformation}, {"Training Data", kTrainingData},
      {"Training Properties", kTrainingProperties},
  };
  for (const Entry& e : kModes)
    if (text.equalsAscii(e.text, true)) return e.mode;
  throw quorl::BadParameterException(W("OutputWhat"), text);
}

// LearnedPropertyName is consulted only when Source is not defined at all. A Source defined
// without a value therefore gives no items, even if the other parameter has some.
void readItems(quorl::iPropertyCollection* params, LearnedModelParameters& p) {
  const quorl::Value* source = quorl::util::parameterValue(params, quorl::KVR_Source);
  if (!quorl::util::findParameter(params, quorl::KVR_Source))
    source = quorl::util::parameterValue(params, W("LearnedPropertyName"));
  if (!source) return;
  quorl::StringArrayValue items;
  items.fillFromString(source->getString(), ',', true);
  p.items = items.getArray();
}

void readOutputCategories(quorl::iPropertyCollection* params, LearnedModelParameters& p) {
  const quorl::Value* v = quorl::util::parameterValue(params, W("OutputCategories"));
  if (!v) return;
  // A single text is a list of one element, split below.
  quorl::StringArrayValue categories;
  if (!v->assignTo(categories) && v->getSize() > 0) categories.getArray().add(v->getString());
  p.outputCategories = categories.getArray();
  // Only a lone element is split at commas: the single text "A,B" becomes A and B, while a list of
  // "A,B" and "C" stays as two elements.
  if (p.outputCategories.size() != 1) return;
  const WString text = p.outputCategories[0];
  // An empty text must become an empty list, which means all categories; left as one empty element
  // it would act as a filter.
  if (text.empty()) {
    p.outputCategories.clear();
    return;
  }
  quorl::util::singleStringToMultipleStrings(text, W(","), p.outputCategories, true);
}

}  // namespace

LearnedModelParameters readLearnedModelParameters(quorl::iPropertyCollection* params) {
  LearnedModelParameters p;
  readItems(params, p);
  // An empty text counts as not given and keeps the default of -1, no limit.
  if (const quorl::Value* max = quorl::util::parameterValue(params, W("MaximumNumberOfFeatures")))
    if (!max->getString().empty())
      p.maximumNumberOfFeatures = static_cast<int>(
          quorl::util::getIntParam(params, W("MaximumNumberOfFeatures"), -1, INT_MIN, INT_MAX));
  // An absent parameter keeps bin information as the mode, whereas one defined without a value
  // goes to parseOutputMode as an empty text, which matches no mode and throws.
  if (const quorl::Value* what = quorl::util::parameterValue(params, W("OutputWhat")))
    p.outputMode = parseOutputMode(what->getString());
  else if (quorl::util::findParameter(params, W("OutputWhat")))
    p.outputMode = parseOutputMode(WString());  // defined without a value: no mode named
  readOutputCategories(params, p);
  return p;
}

}  // namespace kex::learnedmodel
