#pragma once
// vcDistribution: the bins of one input property of a learned model and, per bin, how many
// samples of each subset fall into it. Subset 0 is every sample; subset i >= 1 the samples of
// category i.

#include "quorl/value.h"

namespace quorl {

class vcDistribution {
 public:
  /// Estimate types of GetBinEstimate.
  enum EstimateType : int { kRawFraction = 0, kLaplacianProbability = 1, kNormalizedLaplacian = 2 };

  /// Adds a bin for the values from low to high; answers its number.
  unsigned addRangeBin(Ptr<Value> low, Ptr<Value> high);
  /// Adds a bin holding one value; answers its number.
  unsigned addValueBin(Ptr<Value> value);
  void setBinCount(unsigned bin, int subset, int count);
  void setNumSamples(int subset, int count);

  unsigned GetNumBins() const noexcept { return static_cast<unsigned>(bins_.size()); }
  /// The number of subsets that have a sample count.
  int GetNumSubsets() const noexcept { return static_cast<int>(samples_.size()); }
  /// The bins ordered for output by the estimate of subset against baseSubset: first the bins
  /// whose normalized estimate is at least 1, then the others, each from the highest estimate
  /// down (ties by bin number).
  void GetSortedOrder(int baseSubset, int subset, Array<unsigned>& first, Array<unsigned>& second) const;
  /// The bin's low and high values; both are the bin's value for a bin that is not a range.
  void GetBinDefinition(unsigned bin, Ptr<Value>& low, Ptr<Value>& high) const;
  bool GetBinHasRange(unsigned bin) const;
  /// Samples of the subset in the bin; 0 for a subset without counts.
  int GetBinCount(unsigned bin, int subset) const;
  /// Samples of the subset; 0 for a subset without counts.
  int GetNumSamples(int subset) const;
  /// The bin's estimate for subset, with A = GetBinCount(bin, subset), T = GetBinCount(bin,
  /// reference) and the base rate P = GetNumSamples(subset) / GetNumSamples(reference):
  ///   kRawFraction          A / T (0 when T is 0)
  ///   kLaplacianProbability (A + 1) / (T + 1 / P), the Laplacian-corrected probability
  ///   kNormalizedLaplacian  (A + 1) / (T * P + 1), the corrected probability divided by P
  /// When the reference has no samples P is 0 and both corrected estimates give A + 1 over 1
  /// (normalized) or 0 (probability). The two reserved arguments must be 0.
  double GetBinEstimate(unsigned bin, int estimateType, int reserved1, int reserved2, int referenceSubset,
                        int subset) const;

 private:
  struct Bin {
    Ptr<Value> low, high;
    bool range = false;
    Array<int> counts;
  };
  const Bin& bin(unsigned index) const;
  Array<Bin> bins_;
  Array<int> samples_;
};

}  // namespace quorl
