/*
 * Looks up a stored distribution by zero-based index and throws InvalidIndexException when it is
 * out of range. The pointer points into distributions_, so the caller must not delete it.
 */
#include "quorl/multi_variable_statistics.h"

namespace quorl {

const vcDistribution* vcMultiVariableStatistics::GetDistribution(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= distributions_.size())
    throw InvalidIndexException(index, static_cast<long long>(distributions_.size()));
  return &distributions_[static_cast<std::size_t>(index)];
}

vcDistribution* vcMultiVariableStatistics::GetDistribution(int index) {
  return const_cast<vcDistribution*>(
      static_cast<const vcMultiVariableStatistics*>(this)->GetDistribution(index));
}

}  // namespace quorl
