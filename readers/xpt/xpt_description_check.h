#pragma once
// Checks a member's variable descriptions against one another and against what the format
// allows. A fault that makes the observations undecodable (or their properties ambiguous) is an
// error; one that leaves every value right is a warning.

#include <optional>
#include <string>
#include <vector>

#include "xpt_variable.h"

namespace xpt {

/// A finding about one variable: `variable` names it by its place (from 1) and name, "2 (AGE)".
struct XptVariableNotice {
  std::string variable;
  std::string what;
};

/// How a variable is named in messages: its place in the descriptions (from 1) and its name.
std::string variableInMessages(std::size_t index, const std::string& name);

/// The first error among the descriptions of a member of a file of `version` (5 or 8): a type
/// other than 1 or 2; an empty or blank name; a length of 0 or below, a numeric one above 8, a
/// character one above 200 in version 5; a negative position; variable numbers not counting 0,
/// 1, ... or 1, 2, ... in order; two names equal but for the case of letters; two values that
/// overlap in the observation. Appends the warnings found before it (format or informat widths
/// and decimals out of range, a justification other than 0 or 1, format names that are not
/// ASCII, reserved names).
std::optional<XptVariableNotice> checkDescriptions(const std::vector<XptVariable>& variables, int version,
                                                   std::vector<XptVariableNotice>& warnings);

}  // namespace xpt
