#pragma once
// The check of each stage's parameter names against its component's definition: a warning on
// stderr per unknown name, with the closest known names; with --strict a usage error instead.

#include <vector>

#include "command_line.h"
#include "quorl/component_database.h"

namespace dravelin {

/// Checks every stage (components without a definition in the database are not checked). Throws
/// UsageError naming the unknown parameters when strict; else warns on stderr.
void checkParameterNames(quorl::CComponentDatabase* database, const std::vector<Stage>& stages, bool strict);

}  // namespace dravelin
