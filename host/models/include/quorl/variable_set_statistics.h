#pragma once
// vcVariableSetStatistics: the statistics of a binned learned model: its categories (category 0
// is every sample), one reference integer per category (the subset its estimates are taken
// against, -1 for none), the input properties and their distributions.

#include "quorl/multi_variable_statistics.h"
#include "quorl/variable_set.h"

namespace quorl {

class vcVariableSetStatistics : public vcMultiVariableStatistics {
 public:
  void addCategory(const WString& name, int reference = -1);
  void GetCategoryNames(Array<WString>& out) const { out = categoryNames_; }
  void GetCategoryReferences(Array<int>& out) const { out = references_; }
  int GetNumCategories() const noexcept { return static_cast<int>(categoryNames_.size()); }
  const vcVariableSet& GetVariableSet() const noexcept { return variables_; }
  vcVariableSet& GetVariableSet() noexcept { return variables_; }

 private:
  Array<WString> categoryNames_;
  Array<int> references_;
  vcVariableSet variables_;
};

}  // namespace quorl
