// Bin estimates and the output order of bins.

#include "quorl/distribution.h"

#include <gtest/gtest.h>

using quorl::vcDistribution;

namespace {

// One bin with A samples of subset 1 among T samples, in a distribution of n1 of N samples.
vcDistribution oneBin(int a, int t, int n1, int n) {
  vcDistribution d;
  d.addValueBin(quorl::make<quorl::StringValue>(quorl::W("x")));
  d.setBinCount(0, 0, t);
  d.setBinCount(0, 1, a);
  d.setNumSamples(0, n);
  d.setNumSamples(1, n1);
  return d;
}

TEST(DistributionTest, LaplacianEstimatesMatchHandComputedValues) {
  struct Row {
    int a, t, n1, n;
    double raw, probability, normalized;
  } rows[] = {
      // P = 20/100: normalized (3+1)/(10*0.2+1) = 4/3; probability (3+1)/(10+5) = 4/15.
      {3, 10, 20, 100, 0.3, 4.0 / 15, 4.0 / 3},
      // A bin without samples: (0+1)/(0+1) = 1, probability 1/(0+1/0.5) = 0.5.
      {0, 0, 5, 10, 0.0, 0.5, 1.0},
      // Every sample of the bin in the subset: (8+1)/(8*0.25+1) = 3.
      {8, 8, 10, 40, 1.0, 9.0 / 12, 3.0},
      // A subset without samples: P = 0, so the normalized estimate is A + 1 = 1.
      {0, 6, 0, 30, 0.0, 0.0, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "A=" << r.a << " T=" << r.t << " n1=" << r.n1 << " N=" << r.n);
    vcDistribution d = oneBin(r.a, r.t, r.n1, r.n);
    EXPECT_DOUBLE_EQ(d.GetBinEstimate(0, vcDistribution::kRawFraction, 0, 0, 0, 1), r.raw);
    EXPECT_DOUBLE_EQ(d.GetBinEstimate(0, vcDistribution::kLaplacianProbability, 0, 0, 0, 1), r.probability);
    EXPECT_DOUBLE_EQ(d.GetBinEstimate(0, vcDistribution::kNormalizedLaplacian, 0, 0, 0, 1), r.normalized);
  }
}

TEST(DistributionTest, ReferenceSubsetReplacesTheWholeAsBase) {
  vcDistribution d;
  d.addValueBin(quorl::make<quorl::StringValue>(quorl::W("x")));
  d.setNumSamples(0, 100);
  d.setNumSamples(1, 40);
  d.setNumSamples(2, 10);
  d.setBinCount(0, 0, 30);
  d.setBinCount(0, 1, 20);
  d.setBinCount(0, 2, 5);
  // Against subset 1: P = 10/40, T = 20: (5+1)/(20*0.25+1) = 1.
  EXPECT_DOUBLE_EQ(d.GetBinEstimate(0, 2, 0, 0, 1, 2), 1.0);
  // Against everything: P = 0.1, T = 30: 6/4.
  EXPECT_DOUBLE_EQ(d.GetBinEstimate(0, 2, 0, 0, 0, 2), 1.5);
  EXPECT_THROW(d.GetBinEstimate(0, 7, 0, 0, 0, 1), quorl::Exception);
  EXPECT_THROW(d.GetBinEstimate(3, 2, 0, 0, 0, 1), quorl::InvalidIndexException);
}

TEST(DistributionTest, SortedOrderPutsEnrichedBinsFirstBestFirst) {
  vcDistribution d;
  const int all[] = {10, 10, 10, 10};
  const int subset[] = {1, 9, 5, 7};  // of 50 in 100: estimates 2/6, 10/6, 1, 8/6
  for (int b = 0; b < 4; ++b) {
    d.addRangeBin(quorl::make<quorl::DoubleValue>(b), quorl::make<quorl::DoubleValue>(b + 1));
    d.setBinCount(static_cast<unsigned>(b), 0, all[b]);
    d.setBinCount(static_cast<unsigned>(b), 1, subset[b]);
  }
  d.setNumSamples(0, 40);
  d.setNumSamples(1, 22);
  quorl::Array<unsigned> first, second;
  d.GetSortedOrder(0, 1, first, second);
  EXPECT_EQ(first, (quorl::Array<unsigned>{1, 3}));
  EXPECT_EQ(second, (quorl::Array<unsigned>{2, 0}));
}

}  // namespace
