// The Laplacian-corrected naive Bayesian model: numeric properties in equal-width bins, text
// properties one bin per value, one category per value of the category property (category 0
// is every item). Each category's equation keeps the statistics of the items' scores, the sum
// over the properties of the log of the normalized estimate of the item's bin.

#include <algorithm>
#include <cmath>
#include <map>

#include "model_builders.h"
#include "quorl/training_data_coding.h"

namespace quorl::builders {

namespace {

// How one property's values map to bins. describe fills everything but valueBins, which buildBayes
// fills for a text property before it calls binOf.
struct Feature {
  WString name;
  const ClassTag* type = nullptr;
  bool numeric = false;
  double min = 0, width = 0;
  int bins = 0;
  std::map<WString, unsigned> valueBins;
};

// One present value that is not numeric turns the whole property into text. A property without
// present values also becomes text, and then gets no bins.
Feature describe(const WString& name, const Array<const ModelLearner::Sample*>& used, int binCount) {
  Feature f;
  f.name = name;
  bool any = false, allNumeric = true, allInteger = true;
  double lo = 0, hi = 0;
  for (const ModelLearner::Sample* s : used) {
    Value* v = presentValue(*s->properties, name);
    if (!v) continue;
    if (!isNumeric(v)) {
      allNumeric = false;
      continue;
    }
    allInteger = allInteger && v->getType() == kIntegerType;
    const double d = v->getDouble();
    lo = any ? std::min(lo, d) : d;
    hi = any ? std::max(hi, d) : d;
    any = true;
  }
  f.numeric = any && allNumeric;
  if (f.numeric) {
    f.type = allInteger ? &IntegerValue::classTag() : &DoubleValue::classTag();
    f.min = lo;
    // When all values are equal the range is zero, so there is one bin of width 0, and binOf tests
    // the width before dividing by it.
    f.bins = hi > lo ? binCount : 1;
    f.width = hi > lo ? (hi - lo) / binCount : 0;
  } else {
    f.type = &StringValue::classTag();
  }
  return f;
}

// Answers -1 for a text value without a bin, which callers must skip.
int binOf(const Feature& f, const Value& v) {
  if (f.numeric) {
    if (!isNumeric(&v) || f.width <= 0) return 0;
    const int b = static_cast<int>(std::floor((v.getDouble() - f.min) / f.width));
    // The clamp puts the maximum into the last bin: with min 0, max 10 and 10 bins the width is 1,
    // and the value 10 gives 10, clamped to 9.
    return std::clamp(b, 0, f.bins - 1);
  }
  auto it = f.valueBins.find(v.getString());
  return it == f.valueBins.end() ? -1 : static_cast<int>(it->second);
}

double mean(const Array<double>& x) {
  double s = 0;
  for (double v : x) s += v;
  return x.empty() ? 0 : s / static_cast<double>(x.size());
}

double stdDev(const Array<double>& x) {
  // The divisor below is the count less one, so a single score would divide by zero.
  if (x.size() < 2) return 0;
  const double m = mean(x);
  double s = 0;
  for (double v : x) s += (v - m) * (v - m);
  return std::sqrt(s / static_cast<double>(x.size() - 1));
}

// scores and inCategory run in parallel, one entry per item.
CategoryStatistics scoreStatistics(const Array<double>& scores, const Array<bool>& inCategory) {
  CategoryStatistics s;
  Array<double> cat, non;
  for (std::size_t i = 0; i < scores.size(); ++i) (inCategory[i] ? cat : non).add(scores[i]);
  s.categoryCount = static_cast<int>(cat.size());
  s.nonCategoryCount = static_cast<int>(non.size());
  s.categoryMean = mean(cat);
  s.categoryStdDev = stdDev(cat);
  s.nonCategoryMean = mean(non);
  s.nonCategoryStdDev = stdDev(non);
  // Area under the curve: the chance that a category item outscores another item (ties half).
  double wins = 0;
  // Each category score meets each other score: {3, 1} against {2, 1} gives 1 + 1 + 0 + 0.5 = 2.5
  // wins of 4, an area of 0.625. With either side empty 0.5 is reported.
  for (double c : cat)
    for (double n : non) wins += c > n ? 1.0 : c == n ? 0.5 : 0.0;
  s.auc = cat.empty() || non.empty()
              ? 0.5
              : wins / (static_cast<double>(cat.size()) * static_cast<double>(non.size()));
  // Best cutoff: the score at or above which items are called, maximising TPR - FPR.
  Array<std::size_t> order(scores.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  // TPR - FPR is at least -1, so the first cutoff examined replaces this start value.
  double best = -2;
  int tp = 0, fp = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    (inCategory[order[k]] ? tp : fp) += 1;
    // A cutoff calls all items of equal score together, so the rates are taken only after the last
    // item of a tie.
    if (k + 1 < order.size() && scores[order[k + 1]] == scores[order[k]]) continue;
    const double tpr = cat.empty() ? 0 : tp / static_cast<double>(cat.size());
    const double fpr = non.empty() ? 0 : fp / static_cast<double>(non.size());
    // The strict comparison keeps the highest of several equally good cutoffs.
    if (tpr - fpr > best) {
      best = tpr - fpr;
      s.cutoff = scores[order[k]];
      s.truePositives = tp;
      s.falsePositives = fp;
      s.falseNegatives = s.categoryCount - tp;
      s.trueNegatives = s.nonCategoryCount - fp;
    }
  }
  // Enrichment: the category's share among the best-scoring fraction over its share overall.
  const double n = static_cast<double>(scores.size());
  for (double level : {0.01, 0.05, 0.1}) {
    // At least one item is taken, so hits / top is defined for small sets. With 30 items the 0.1
    // level takes 3; if 2 of them are among the category's 6 items, the enrichment is (2/3) /
    // (6/30) = 3.33.
    const std::size_t top = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(level * n)));
    int hits = 0;
    for (std::size_t k = 0; k < top && k < order.size(); ++k) hits += inCategory[order[k]] ? 1 : 0;
    s.enrichmentLevels.add(level);
    s.enrichments.add(
        cat.empty() ? 0 : (hits / static_cast<double>(top)) / (static_cast<double>(cat.size()) / n));
  }
  return s;
}

}  // namespace

vcLearnedModel buildBayes(const ModelLearnerOptions& options, const Array<WString>& features,
                          const Array<ModelLearner::Sample>& samples) {
  Array<const ModelLearner::Sample*> used;
  Array<WString> categoryOf;
  std::map<WString, int> categories;
  for (const ModelLearner::Sample& s : samples) {
    Value* c = presentValue(*s.properties, options.target);
    if (!c) continue;
    used.add(&s);
    categoryOf.add(c->getString());
    // Only collects the names; the numbers follow once all are known.
    categories[c->getString()] = 0;
  }
  if (used.empty())
    throw Exception(u"No record carries the category property \"%ls\"", options.target.c_str());

  vcVariableSetStatistics stats;
  stats.addCategory(W("All"));
  int next = 1;
  for (auto& [name, index] : categories) {
    // Numbers follow the map's name order and match the order of addCategory, so one number serves
    // as category index and as distribution subset.
    index = next++;
    stats.addCategory(name);
  }
  const int subsets = next;
  Array<int> itemCategory;
  for (const WString& c : categoryOf) itemCategory.add(categories[c]);

  vcPointInfo info;
  Array<Feature> described;
  for (const WString& name : features) {
    Feature f = describe(name, used, options.binCount);
    vcDistribution d;
    if (f.numeric) {
      for (int b = 0; b < f.bins; ++b) {
        const double low = f.min + b * f.width;
        const double high = b + 1 == f.bins ? f.min + f.bins * f.width : f.min + (b + 1) * f.width;
        d.addRangeBin(make<DoubleValue>(low), make<DoubleValue>(high));
      }
    } else {
      // The first pass gathers the distinct texts, the second stores the number addValueBin
      // answers, which binOf looks up later.
      for (const ModelLearner::Sample* s : used)
        if (Value* v = presentValue(*s->properties, name)) f.valueBins[v->getString()] = 0;
      for (auto& [text, bin] : f.valueBins) bin = d.addValueBin(make<StringValue>(text));
    }
    Array<Array<int>> counts(d.GetNumBins(), Array<int>(static_cast<std::size_t>(subsets), 0));
    Array<int> totals(static_cast<std::size_t>(subsets), 0);
    for (std::size_t i = 0; i < used.size(); ++i) {
      Value* v = presentValue(*used[i]->properties, name);
      // Items without the value enter neither counts nor totals, so the base rates of each
      // property rest on the items that carry it.
      if (!v) continue;
      const int b = binOf(f, *v);
      if (b < 0) continue;
      const auto c = static_cast<std::size_t>(itemCategory[i]);
      // Each item counts twice, in subset 0 and in its own category.
      ++counts[static_cast<std::size_t>(b)][0];
      ++counts[static_cast<std::size_t>(b)][c];
      ++totals[0];
      ++totals[c];
    }
    for (int s = 0; s < subsets; ++s) d.setNumSamples(s, totals[static_cast<std::size_t>(s)]);
    for (unsigned b = 0; b < d.GetNumBins(); ++b)
      for (int s = 0; s < subsets; ++s) d.setBinCount(b, s, counts[b][static_cast<std::size_t>(s)]);
    stats.GetVariableSet().addVariable(name, *f.type);
    stats.addDistribution(std::move(d));
    info.addEntry(vcPointEntry(name, vcPointEntry::typeNameOf(*f.type)));
    // Added once per feature, like the distribution, so the scoring loop can use one index for
    // both.
    described.add(std::move(f));
  }

  vcLearnedModel model;
  model.SetModelType(W("Bayesian/Laplacian"));
  model.SetPointInfoText(info.GetText());
  Array<WString> names;
  stats.GetCategoryNames(names);
  // Starts at 1 because category 0 holds every item; the equation of category c therefore has
  // index c - 1.
  for (int c = 1; c < subsets; ++c) {
    Array<double> scores;
    Array<bool> inCategory;
    for (std::size_t i = 0; i < used.size(); ++i) {
      double score = 0;
      for (std::size_t f = 0; f < described.size(); ++f) {
        Value* v = presentValue(*used[i]->properties, described[f].name);
        const int b = v ? binOf(described[f], *v) : -1;
        // A missing value adds nothing to the score. Otherwise, with 8 of a bin's 10 items in the
        // category and a base rate of 0.5, the estimate is 9 / 6 = 1.5 and adds log 1.5 = 0.41.
        // The added 1 keeps the logarithm finite for a bin without category items.
        if (b >= 0)
          score += std::log(stats.GetDistribution(static_cast<int>(f))
                                ->GetBinEstimate(static_cast<unsigned>(b),
                                                 vcDistribution::kNormalizedLaplacian, 0, 0, 0, c));
      }
      scores.add(score);
      inCategory.add(itemCategory[i] == c);
    }
    vcSimpleEquation e;
    e.SetOutputName(names[static_cast<std::size_t>(c)]);
    for (const Feature& f : described) e.addTerm(vcBasisFunction(f.name, {}));
    e.SetCategoryStats(scoreStatistics(scores, inCategory));
    model.addEquation(std::move(e));
  }
  // Moved only now, since the scoring loop reads the distributions from stats.
  model.SetStatistics(std::move(stats));

  storeTrainingData(model, options, info, used);
  vcCache categoryData;
  // One record per used item, in the order of used, each an array holding its single category
  // number.
  for (int c : itemCategory) {
    trainingdata::writeIntArray(categoryData, Array<int>{c});
    categoryData.SaveRecord();
  }
  model.SetData(W("Categories"), categoryData);
  return model;
}

}  // namespace quorl::builders
