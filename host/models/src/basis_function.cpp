/*
 * Gives out a term's parameter indexes after a range check, and its stored text whatever equation
 * or flags are passed.
 */
#include "quorl/basis_function.h"

namespace quorl {

int vcBasisFunction::GetParameter(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= parameters_.size())
    throw InvalidIndexException(i, static_cast<long long>(parameters_.size()));
  return parameters_[static_cast<std::size_t>(i)];
}

void vcBasisFunction::GetAsText(const vcSimpleEquation&, WString& out, bool, bool, bool) const {
  out = text_;
}

}  // namespace quorl
