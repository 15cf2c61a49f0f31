#pragma once
// vcMultiVariableStatistics: one distribution per input property, by property index.

#include "quorl/distribution.h"

namespace quorl {

class vcMultiVariableStatistics {
 public:
  void addDistribution(vcDistribution d) { distributions_.add(std::move(d)); }
  int GetNumDistributions() const noexcept { return static_cast<int>(distributions_.size()); }
  /// Throws quorl::InvalidIndexException for a property without a distribution.
  const vcDistribution* GetDistribution(int index) const;
  vcDistribution* GetDistribution(int index);

 private:
  Array<vcDistribution> distributions_;
};

}  // namespace quorl
