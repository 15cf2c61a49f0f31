#pragma once
// vcSimpleEquation: one equation of a learned model: the output it predicts, its parameters
// (one may be the constant), its terms, the fit statistics and, for models that separate a
// category, the category statistics of their scores.

#include <optional>

#include "quorl/basis_function.h"
#include "quorl/parameter_ref.h"

namespace quorl {

/// How well an equation's score separates its category from the rest.
struct CategoryStatistics {
  int nonCategoryCount = 0, categoryCount = 0;
  double nonCategoryMean = 0, nonCategoryStdDev = 0, categoryMean = 0, categoryStdDev = 0;
  double cutoff = 0, auc = 0;
  int truePositives = 0, falseNegatives = 0, falsePositives = 0, trueNegatives = 0;
  Array<double> enrichmentLevels;  // fractions of the samples, best scores first
  Array<double> enrichments;       // enrichment at each level
};

class vcSimpleEquation {
 public:
  const WString& GetOutputName() const noexcept { return output_; }
  void SetOutputName(const WString& name) { output_ = name; }

  int GetNumParameters() const noexcept { return static_cast<int>(parameters_.size()); }
  /// Throws quorl::InvalidIndexException for an index outside the parameters.
  const vcParameterRef& GetParameterInfo(int index) const;
  int addParameter(double value);
  /// The index of the constant parameter, -1 for none.
  int GetConstantIndex() const noexcept { return constant_; }
  void SetConstantIndex(int index) noexcept { constant_ = index; }

  int GetNumTerms() const noexcept { return static_cast<int>(terms_.size()); }
  const vcBasisFunction& GetBasisFunction(int index) const;
  void addTerm(vcBasisFunction term) { terms_.add(std::move(term)); }

  /// Correlation of fitted and observed values and the least-squares error; -1.0 when absent.
  double GetR() const noexcept { return r_; }
  double GetLSE() const noexcept { return lse_; }
  void SetR(double r) noexcept { r_ = r; }
  void SetLSE(double lse) noexcept { lse_ = lse; }

  bool HasCategoryStats() const noexcept { return category_.has_value(); }
  void SetCategoryStats(CategoryStatistics s) { category_ = std::move(s); }
  const CategoryStatistics* categoryStats() const noexcept { return category_ ? &*category_ : nullptr; }
  /// These read the category statistics and fail without them.
  void GetCategoryCounts(int& nonCategory, int& category) const;
  void GetContingencyTable(int& tp, int& fn, int& fp, int& tn) const;
  void GetCategoryStats(double& nonCatMean, double& nonCatStdDev, double& catMean, double& catStdDev) const;
  void GetEnrichmentResults(Array<double>& levels, Array<double>& enrichments) const;
  double GetCutoff() const;
  double GetAUC() const;

  bool HaveTrainingRSQAdj() const noexcept { return rsqAdj_.has_value(); }
  double GetTrainingRSQAdj() const { return rsqAdj_.value_or(0.0); }
  void SetTrainingRSQAdj(std::optional<double> v) noexcept { rsqAdj_ = v; }
  bool HaveTrainingRSQPRESS() const noexcept { return rsqPress_.has_value(); }
  double GetTrainingRSQPRESS() const { return rsqPress_.value_or(0.0); }
  void SetTrainingRSQPRESS(std::optional<double> v) noexcept { rsqPress_ = v; }
  bool HaveTrainingQSQ() const noexcept { return qsq_.has_value(); }
  double GetTrainingQSQ() const { return qsq_.value_or(0.0); }
  void SetTrainingQSQ(std::optional<double> v) noexcept { qsq_ = v; }

 private:
  const CategoryStatistics& category() const;
  WString output_;
  Array<vcParameterRef> parameters_;
  int constant_ = -1;
  Array<vcBasisFunction> terms_;
  double r_ = -1.0, lse_ = -1.0;
  std::optional<CategoryStatistics> category_;
  std::optional<double> rsqAdj_, rsqPress_, qsq_;
};

}  // namespace quorl
