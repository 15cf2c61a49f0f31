#pragma once
// The check of each stage's parameters: a name given twice (compared as keywords) is a usage
// error; a name its component's definition does not know gets a warning with the closest known
// names, or with --strict a usage error instead. The Python package checks its stages with these
// same functions.

#include <set>
#include <string>
#include <vector>

#include "pipeline.h"
#include "quorl/component_database.h"

namespace dravelin {

/// Notes a parameter name given to a stage of the component; a name noted before for the stage
/// (seen), in any case of the letters A to Z, is a UsageError.
void noteParameterName(std::set<std::string>& seen, const std::string& name, const std::string& component);

/// One line per unknown parameter name of the stages, "COMPONENT: unknown parameter 'X'; did you
/// mean 'Y'?", in order (components without a definition in the database are not checked).
std::vector<std::string> unknownParameterLines(quorl::CComponentDatabase& database,
                                               const std::vector<Stage>& stages);

/// Checks every stage's names. Throws UsageError naming the unknown parameters when strict; else
/// warns on stderr.
void checkParameterNames(quorl::CComponentDatabase* database, const std::vector<Stage>& stages, bool strict);

}  // namespace dravelin
