#include "parameter_names.h"

#include <cstdio>

#include "quorl/parameter_check.h"

namespace dravelin {

void checkParameterNames(quorl::CComponentDatabase* database, const std::vector<Stage>& stages, bool strict) {
  if (!database) return;
  std::string problems;
  for (const Stage& s : stages) {
    auto given = quorl::CPropertyCollection::newInstance();
    for (auto& [name, value] : s.params) given->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
    const quorl::ParameterCheck check = quorl::checkParameterNames(*database, s.component, *given);
    for (const quorl::UnknownParameter& u : check.unknown) {
      const std::string line = s.component + ": " + u.message();
      if (strict)
        problems += (problems.empty() ? "" : "\n") + line;
      else
        std::fprintf(stderr, "dravelin: warning: %s\n", line.c_str());
    }
  }
  if (!problems.empty()) throw UsageError(problems);
}

}  // namespace dravelin
