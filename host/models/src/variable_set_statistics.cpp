/*
 * Adds a category's name and reference together, so both arrays stay in step.
 */
#include "quorl/variable_set_statistics.h"

namespace quorl {

void vcVariableSetStatistics::addCategory(const WString& name, int reference) {
  categoryNames_.add(name);
  references_.add(reference);
}

}  // namespace quorl
