/*
 * Gives range-checked access to an equation's parameters and basis functions, and read access to
 * its category statistics, which may be absent. Terms name their parameters by the index that
 * addParameter answers. The category getters all go through category(), so each throws on an
 * equation without those statistics.
 */
#include "quorl/simple_equation.h"

namespace quorl {

const vcParameterRef& vcSimpleEquation::GetParameterInfo(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= parameters_.size())
    throw InvalidIndexException(index, static_cast<long long>(parameters_.size()));
  return parameters_[static_cast<std::size_t>(index)];
}

// Appends and answers the new position: 0 for the first parameter, 1 for the second. Equal values
// are not merged, and reordering parameters_ would break the indexes already given out.
int vcSimpleEquation::addParameter(double value) {
  parameters_.add(vcParameterRef(value));
  return static_cast<int>(parameters_.size() - 1);
}

const vcBasisFunction& vcSimpleEquation::GetBasisFunction(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= terms_.size())
    throw InvalidIndexException(index, static_cast<long long>(terms_.size()));
  return terms_[static_cast<std::size_t>(index)];
}

// The reference answered is to the equation's own statistics and must not outlive them.
const CategoryStatistics& vcSimpleEquation::category() const {
  if (!category_) throw Exception(u"Equation \"%ls\" has no category statistics", output_.c_str());
  return *category_;
}

void vcSimpleEquation::GetCategoryCounts(int& nonCategory, int& cat) const {
  nonCategory = category().nonCategoryCount;
  cat = category().categoryCount;
}

// The four outputs share one type, so a call with them in another order still compiles; the order
// is tp, fn, fp, tn.
void vcSimpleEquation::GetContingencyTable(int& tp, int& fn, int& fp, int& tn) const {
  const CategoryStatistics& s = category();
  tp = s.truePositives;
  fn = s.falseNegatives;
  fp = s.falsePositives;
  tn = s.trueNegatives;
}

void vcSimpleEquation::GetCategoryStats(double& nonCatMean, double& nonCatStdDev, double& catMean,
                                        double& catStdDev) const {
  const CategoryStatistics& s = category();
  nonCatMean = s.nonCategoryMean;
  nonCatStdDev = s.nonCategoryStdDev;
  catMean = s.categoryMean;
  catStdDev = s.categoryStdDev;
}

// Replaces what both arrays held; when there are no statistics the throw comes before either is
// touched.
void vcSimpleEquation::GetEnrichmentResults(Array<double>& levels, Array<double>& enrichments) const {
  levels = category().enrichmentLevels;
  enrichments = category().enrichments;
}

double vcSimpleEquation::GetCutoff() const { return category().cutoff; }
double vcSimpleEquation::GetAUC() const { return category().auc; }

}  // namespace quorl
