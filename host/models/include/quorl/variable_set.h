#pragma once
// vcVariableSet: the input properties of a learned model, each with its name and value type.

#include "quorl/value.h"

namespace quorl {

class vcVariableSet {
 public:
  /// type is a value class tag (for example StringValue::classTag()).
  void addVariable(const WString& name, const ClassTag& type);
  int GetNumVariables() const noexcept { return static_cast<int>(variables_.size()); }
  /// Throws quorl::InvalidIndexException for an index outside the set.
  void GetVariableInfo(int index, WString& name, const ClassTag*& type) const;

 private:
  struct Variable {
    WString name;
    const ClassTag* type;
  };
  Array<Variable> variables_;
};

}  // namespace quorl
