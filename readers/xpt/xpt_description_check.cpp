/*
 * Checks the variable descriptions of a file before its observations are decoded by them. The
 * first pass takes the variables in their described order and tests each one's own fields, its
 * number and its name; the second sorts them by position and tests that their values fill the
 * observation without gap or overlap. The first fault ends the check and is returned, while lesser
 * oddities are added to the caller's warnings and the check goes on. Warnings found before a fault
 * therefore stay in the list.
 */
#include "xpt_description_check.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "xpt_header.h"
#include "xpt_header_details.h"

namespace xpt {
namespace {

constexpr int kMostVersion5CharacterLength = 200;
constexpr int kMostNumericLength = 8;
constexpr int kMostDecimals = 31;

// Names the format keeps for its own use in programs: a variable so named cannot be used there.
constexpr std::string_view kReservedNames[] = {
    "_N_",    "_ERROR_", "_NUMERIC_", "_CHARACTER_", "_ALL_", "_TEMPORARY_", "_NULL_",
    "_DATA_", "_LAST_",  "_INFILE_",  "_IORC_",      "_MSG_", "_CMD_"};

// Folds a to z only, without regard to the locale; bytes outside ASCII stay as they are, so names
// that differ in such bytes remain different.
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Adds warnings only, since a format affects display and not where the bytes lie. Decimals are
// compared with the width only when both are above 0: width 8 with 8 decimals warns, width 0 with
// 2 decimals does not.
void checkWidths(const char* kind, std::int16_t width, std::int16_t decimals, const std::string& where,
                 std::vector<XptVariableNotice>& warnings) {
  const std::string name(kind);
  if (width < 0) warnings.push_back({where, name + " width " + std::to_string(width) + " is negative"});
  if (decimals < 0 || decimals > kMostDecimals) {
    warnings.push_back({where, name + " decimals " + std::to_string(decimals) + " are not 0 to 31"});
  } else if (width > 0 && decimals > 0 && decimals >= width) {
    warnings.push_back({where, name + " decimals " + std::to_string(decimals) + " are not below its width " +
                                   std::to_string(width)});
  }
}

// Tests the fields that need no other variable and answers the first fault. The type comes first
// because the length limits depend on it: a length of 12 is a fault for a numeric variable but not
// for a character one.
std::optional<std::string> variableFault(const XptVariable& variable, int version) {
  if (variable.type != XptVariable::kNumeric && variable.type != XptVariable::kCharacter) {
    return "type " + std::to_string(variable.type) + " is neither 1 (numeric) nor 2 (character)";
  }
  if (variable.name.empty()) return std::string("the name is empty or blank");
  if (!variable.isCharacter() && (variable.length < 1 || variable.length > kMostNumericLength)) {
    return "numeric length " + std::to_string(variable.length) + " is not 1 to 8 bytes";
  }
  if (variable.length < 1) return "character length " + std::to_string(variable.length) + " is not above 0";
  // From version 8 on, no upper limit is set here for character lengths.
  if (version < 8 && variable.length > kMostVersion5CharacterLength) {
    return "character length " + std::to_string(variable.length) +
           " is above 200 bytes, the most a version 5 file allows";
  }
  if (variable.position < 0) return "position " + std::to_string(variable.position) + " is negative";
  return std::nullopt;
}

}  // namespace

std::string variableInMessages(std::size_t index, const std::string& name) {
  return std::to_string(index + 1) + " (" + printable(name, 64) + ")";
}

std::optional<XptVariableNotice> checkDescriptions(const std::vector<XptVariable>& variables, int version,
                                                   std::vector<XptVariableNotice>& warnings) {
  std::unordered_map<std::string, std::size_t> seen;  // upper-case name: place
  // The first description decides whether numbering starts at 0 or 1, and the others must follow
  // it.
  const int firstNumber = variables.empty() ? 1 : variables.front().number;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const XptVariable& variable = variables[i];
    const std::string where = variableInMessages(i, variable.name);
    if (auto fault = variableFault(variable, version)) return XptVariableNotice{where, std::move(*fault)};
    // The value is the same on every pass, so this can only answer for the first variable, after
    // that variable's own fields have passed.
    if (firstNumber != 0 && firstNumber != 1) {
      return XptVariableNotice{where, "variable number " + std::to_string(firstNumber) +
                                          " of the first description is neither 0 nor 1"};
    }
    // Numbers must rise by one without gaps: when the first is 1, the variable at index 2 must
    // carry 3.
    if (variable.number != static_cast<long long>(i) + firstNumber) {
      return XptVariableNotice{where, "variable number " + std::to_string(variable.number) +
                                          " is out of order (" + std::to_string(i + firstNumber) +
                                          " expected)"};
    }
    // When the name is already present, emplace leaves the map alone and `at` leads to the earlier
    // variable, which the message names.
    const auto [at, added] = seen.emplace(upperAscii(variable.name), i);
    if (!added) {
      const XptVariable& other = variables[at->second];
      return XptVariableNotice{
          where, other.name == variable.name
                     ? "the name is also the name of variable " + variableInMessages(at->second, other.name)
                     : "the name differs only in case from variable " +
                           variableInMessages(at->second, other.name) + " (names ignore case)"};
    }

    checkWidths("format", variable.formatLength, variable.formatDecimals, where, warnings);
    checkWidths("informat", variable.informatLength, variable.informatDecimals, where, warnings);
    if (variable.justification != 0 && variable.justification != 1) {
      warnings.push_back({where, "justification " + std::to_string(variable.justification) +
                                     " is neither 0 (left) nor 1 (right)"});
    }
    if (hasNonAscii(variable.format)) {
      warnings.push_back({where, "format name '" + printable(variable.format) + "' is not ASCII text"});
    }
    if (hasNonAscii(variable.informat)) {
      warnings.push_back({where, "informat name '" + printable(variable.informat) + "' is not ASCII text"});
    }
    const std::string upper = upperAscii(variable.name);
    // The upper-case form is compared, so _n_ is caught as well as _N_.
    if (std::find(std::begin(kReservedNames), std::end(kReservedNames), upper) != std::end(kReservedNames)) {
      warnings.push_back({where, "the name is a reserved name"});
    }
  }

  // Values in the order of their positions: each must start at or after the end of the one before.
  std::vector<std::size_t> order(variables.size());
  // Indexes are sorted instead of the variables, so messages can still give each variable's place
  // in the file.
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Variables with equal positions keep their described order, which makes the reported pair
  // predictable.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return variables[a].position < variables[b].position;
  });
  // Negative positions were refused in the first pass, so a smallest position other than 0 means
  // that leading bytes belong to no variable.
  if (!order.empty() && variables[order.front()].position != 0) {
    const std::size_t i = order.front();
    return XptVariableNotice{variableInMessages(i, variables[i].name),
                             "position " + std::to_string(variables[i].position) +
                                 " is out of range: no value starts the observation at position 0"};
  }
  // Comparing neighbours is enough, because each value must start exactly where the one before it
  // ends. After a value at position 0 with length 8, the next must be at 8: position 10 leaves
  // bytes 8 to 9 unowned, and position 6 overlaps.
  for (std::size_t k = 1; k < order.size(); ++k) {
    const XptVariable& before = variables[order[k - 1]];
    const XptVariable& variable = variables[order[k]];
    // The sum is made in long long so that a large position plus a length cannot overflow.
    const long long end = static_cast<long long>(before.position) + before.length;
    if (variable.position > end) {
      const std::size_t i = order[k];
      return XptVariableNotice{variableInMessages(i, variable.name),
                               "position " + std::to_string(variable.position) + " is out of range: bytes " +
                                   std::to_string(end) + " to " + std::to_string(variable.position - 1) +
                                   " of the observation belong to no variable"};
    }
    if (variable.position < end) {
      // The blame goes to the variable described later, whichever of the two starts first in the
      // observation.
      const std::size_t i = std::max(order[k - 1], order[k]);
      const std::size_t j = std::min(order[k - 1], order[k]);
      return XptVariableNotice{variableInMessages(i, variables[i].name),
                               "position " + std::to_string(variables[i].position) + " with length " +
                                   std::to_string(variables[i].length) + " overlaps variable " +
                                   variableInMessages(j, variables[j].name) + " at position " +
                                   std::to_string(variables[j].position) + " with length " +
                                   std::to_string(variables[j].length)};
    }
  }
  // An empty list of variables also ends here, without a fault.
  return std::nullopt;
}

}  // namespace xpt
