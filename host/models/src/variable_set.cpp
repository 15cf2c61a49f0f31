/*
 * Keeps variables in the order they were added and answers name and type by zero-based index.
 */
#include "quorl/variable_set.h"

namespace quorl {

void vcVariableSet::addVariable(const WString& name, const ClassTag& type) {
  // Only the tag's address is kept, so the tag must outlive the set.
  variables_.add(Variable{name, &type});
}

void vcVariableSet::GetVariableInfo(int index, WString& name, const ClassTag*& type) const {
  if (index < 0 || static_cast<std::size_t>(index) >= variables_.size())
    throw InvalidIndexException(index, static_cast<long long>(variables_.size()));
  name = variables_[static_cast<std::size_t>(index)].name;
  type = variables_[static_cast<std::size_t>(index)].type;
}

}  // namespace quorl
