/*
 * Holds the bins of one variable with their counts per subset, and turns them into probability
 * estimates. Bins are appended first, then counts are set through the index the add call returned.
 * The estimates combine those counts with the sample totals, which are set separately, and the
 * sorted order is built on the estimates.
 */
#include "quorl/distribution.h"

#include <algorithm>

namespace quorl {

unsigned vcDistribution::addRangeBin(Ptr<Value> low, Ptr<Value> high) {
  bins_.add(Bin{std::move(low), std::move(high), true, {}});
  return static_cast<unsigned>(bins_.size() - 1);
}

unsigned vcDistribution::addValueBin(Ptr<Value> value) {
  // The second handle is taken before value is moved from, so both ends of the bin refer to the
  // same object.
  Ptr<Value> high = value;
  bins_.add(Bin{std::move(value), std::move(high), false, {}});
  return static_cast<unsigned>(bins_.size() - 1);
}

const vcDistribution::Bin& vcDistribution::bin(unsigned index) const {
  if (index >= bins_.size()) throw InvalidIndexException(index, static_cast<long long>(bins_.size()));
  return bins_[index];
}

void vcDistribution::setBinCount(unsigned b, int subset, int count) {
  if (b >= bins_.size()) throw InvalidIndexException(b, static_cast<long long>(bins_.size()));
  // A negative subset would become a huge index in the casts below, so it is refused before the
  // resize.
  if (subset < 0) throw InvalidIndexException(subset, 0);
  Array<int>& counts = bins_[b].counts;
  // Gaps are filled with 0: setting subset 2 to 7 on an empty list leaves 0, 0, 7.
  if (counts.size() <= static_cast<std::size_t>(subset))
    counts.resize(static_cast<std::size_t>(subset) + 1, 0);
  counts[static_cast<std::size_t>(subset)] = count;
}

void vcDistribution::setNumSamples(int subset, int count) {
  if (subset < 0) throw InvalidIndexException(subset, 0);
  if (samples_.size() <= static_cast<std::size_t>(subset))
    samples_.resize(static_cast<std::size_t>(subset) + 1, 0);
  samples_[static_cast<std::size_t>(subset)] = count;
}

void vcDistribution::GetBinDefinition(unsigned b, Ptr<Value>& low, Ptr<Value>& high) const {
  const Bin& x = bin(b);
  low = x.low;
  high = x.high;
}

bool vcDistribution::GetBinHasRange(unsigned b) const { return bin(b).range; }

// A bad bin index throws through bin(), but a subset without a stored count reads as 0.
int vcDistribution::GetBinCount(unsigned b, int subset) const {
  const Array<int>& counts = bin(b).counts;
  return subset >= 0 && static_cast<std::size_t>(subset) < counts.size()
             ? counts[static_cast<std::size_t>(subset)]
             : 0;
}

int vcDistribution::GetNumSamples(int subset) const {
  return subset >= 0 && static_cast<std::size_t>(subset) < samples_.size()
             ? samples_[static_cast<std::size_t>(subset)]
             : 0;
}

double vcDistribution::GetBinEstimate(unsigned b, int estimateType, int reserved1, int reserved2,
                                      int referenceSubset, int subset) const {
  if (reserved1 != 0 || reserved2 != 0)
    throw Exception(u"GetBinEstimate: the reserved arguments must be 0, not %d and %d", reserved1, reserved2);
  // With a = 3, t = 10 and 20 of 100 samples in the subset, p is 0.2: the raw fraction is 0.3, the
  // Laplacian 4 / 15 = 0.267, and the normalized one 4 / 3 = 1.333, which is the Laplacian divided
  // by p.
  const double a = GetBinCount(b, subset);
  const double t = GetBinCount(b, referenceSubset);
  const double all = GetNumSamples(referenceSubset);
  const double p = all > 0 ? GetNumSamples(subset) / all : 0.0;
  switch (estimateType) {
    case kRawFraction:
      return t > 0 ? a / t : 0.0;
    case kLaplacianProbability:
      return p > 0 ? (a + 1) / (t + 1 / p) : 0.0;
    case kNormalizedLaplacian:
      return (a + 1) / (t * p + 1);
    default:
      throw Exception(u"GetBinEstimate: unknown estimate type %d", estimateType);
  }
}

void vcDistribution::GetSortedOrder(int baseSubset, int subset, Array<unsigned>& first,
                                    Array<unsigned>& second) const {
  first.clear();
  second.clear();
  Array<std::pair<double, unsigned>> scored;
  for (unsigned b = 0; b < bins_.size(); ++b)
    scored.add({GetBinEstimate(b, kNormalizedLaplacian, 0, 0, baseSubset, subset), b});
  // The stable sort keeps bins with equal estimates in index order.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  // An estimate of 1 means no shift from the base rate; a bin with no counts gives 1 / 1 and so
  // lands in first.
  for (const auto& [estimate, b] : scored) (estimate >= 1.0 ? first : second).add(b);
}

}  // namespace quorl
