/*
 * Turns bad parameter names into usage errors or warnings. Duplicates are caught one name at a
 * time against a set the caller keeps, unknown names by checking whole stages against the
 * component database.
 */
#include "parameter_names.h"

#include <cstdio>

#include "quorl/parameter_check.h"

namespace dravelin {

void noteParameterName(std::set<std::string>& seen, const std::string& name, const std::string& component) {
  // The set holds keys, not the names as typed, so two spellings with one key collide.
  if (!seen.insert(quorl::parameterNameKey(name)).second)
    throw UsageError("parameter '" + name + "' is given twice for " + component);
}

std::vector<std::string> unknownParameterLines(quorl::CComponentDatabase& database,
                                               const std::vector<Stage>& stages) {
  std::vector<std::string> lines;
  for (const Stage& s : stages) {
    const quorl::ParameterCheck check = quorl::checkParameterNames(database, s.component, s.params);
    for (const quorl::UnknownParameter& u : check.unknown) lines.push_back(s.component + ": " + u.message());
  }
  return lines;
}

void checkParameterNames(quorl::CComponentDatabase* database, const std::vector<Stage>& stages, bool strict) {
  if (!database) return;
  // Strict mode gathers the lines first, so one exception names them all.
  std::string problems;
  for (const std::string& line : unknownParameterLines(*database, stages)) {
    if (strict)
      problems += (problems.empty() ? "" : "\n") + line;
    else
      std::fprintf(stderr, "dravelin: warning: %s\n", line.c_str());
  }
  if (!problems.empty()) throw UsageError(problems);
}

}  // namespace dravelin
