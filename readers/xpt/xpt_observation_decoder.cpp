/*
 * Cuts an observation into cells by the position and length of each variable. Construction checks
 * the layout once and lays the values end to end, which lets decode index the bytes with no test
 * beyond the total length. Numeric values are split into missing values, numbers and date-times.
 * Character cells hold text that points into the caller's bytes, so those bytes must outlive the
 * cells.
 */
#include "xpt_observation_decoder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "quorl/math_utils.h"
#include "xpt_text.h"

namespace xpt {
namespace {

constexpr std::string_view kLetterMissing[26] = {".A", ".B", ".C", ".D", ".E", ".F", ".G", ".H", ".I",
                                                 ".J", ".K", ".L", ".M", ".N", ".O", ".P", ".Q", ".R",
                                                 ".S", ".T", ".U", ".V", ".W", ".X", ".Y", ".Z"};

}  // namespace

std::size_t XptObservationDecoder::observationLength(const std::vector<XptVariable>& variables) {
  long long end = 0;
  // A negative length counts as 0, so it cannot shrink the total; findLayoutProblem is what
  // reports it.
  for (const XptVariable& variable : variables) end += std::max<long long>(variable.length, 0);
  return static_cast<std::size_t>(end);
}

std::optional<XptLayoutProblem> XptObservationDecoder::findLayoutProblem(
    const std::vector<XptVariable>& variables, std::size_t observationLength) {
  for (const XptVariable& variable : variables) {
    if (!variable.isCharacter() && (variable.length < 1 || variable.length > 8)) {
      return XptLayoutProblem{variable.name,
                              "numeric length " + std::to_string(variable.length) + " is not 1 to 8 bytes"};
    }
    // Only character variables can fail here, since numeric lengths are already known to be 1 to
    // 8. A character length of 0 is accepted.
    if (variable.length < 0) {
      return XptLayoutProblem{variable.name, "negative length " + std::to_string(variable.length)};
    }
    // Widened before the addition so that a large position cannot overflow. Position 200 with
    // length 8 ends at 208, which is a problem in an observation of 204 bytes.
    const long long end = static_cast<long long>(variable.position) + variable.length;
    if (variable.position < 0 || end > static_cast<long long>(observationLength)) {
      return XptLayoutProblem{variable.name, "the value at position " + std::to_string(variable.position) +
                                                 " with length " + std::to_string(variable.length) +
                                                 " lies beyond the observation of " +
                                                 std::to_string(observationLength) + " bytes"};
    }
  }
  return std::nullopt;
}

XptObservationDecoder::XptObservationDecoder(std::vector<XptVariable> variables)
    : variables_(std::move(variables)), observationLength_(observationLength(variables_)) {
  // This tests the stored positions, so it has to run before the loop below replaces them. It also
  // guarantees that no length is negative when they are added up.
  if (const auto problem = findLayoutProblem(variables_, observationLength_)) {
    throw std::invalid_argument("variable " + problem->variable + ": " + problem->what);
  }
  // Lengths 8, 20 and 8 give the positions 0, 8 and 28, and the sum 36 equals observationLength_.
  std::int32_t at = 0;
  for (XptVariable& variable : variables_) {
    variable.position = at;
    at += variable.length;
  }
}

void XptObservationDecoder::decode(std::string_view observation, std::vector<XptCell>& cells) const {
  if (observation.size() < observationLength_) {
    throw std::invalid_argument("an observation of " + std::to_string(observation.size()) +
                                " bytes is shorter than " + std::to_string(observationLength_));
  }
  cells.resize(variables_.size());
  const char* data = observation.data();
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const XptVariable& variable = variables_[i];
    const char* value = data + variable.position;
    const auto length = static_cast<std::size_t>(variable.length);
    cells[i] = variable.isCharacter()
                   ? decodeCharacter(value, length)
                   : decodeNumeric(reinterpret_cast<const unsigned char*>(value), length, variable.dateTime);
  }
}

XptCell XptObservationDecoder::decodeNumeric(const unsigned char* bytes, std::size_t length,
                                             const XptDateTimePattern* dateTime) {
  XptCell cell;
  bool restZero = true;
  for (std::size_t i = 1; i < length; ++i) {
    if (bytes[i] != 0) {
      restZero = false;
      break;
    }
  }
  // The bytes 41 00 00 are the missing value ".A", while 41 10 00 and 00 00 00 go to the
  // conversion. With a length of 1 there are no other bytes, so any non-zero byte is a missing
  // value. Returning here keeps a missing value of a date-time variable from becoming kDateTime.
  if (bytes[0] != 0 && restZero) {
    cell.kind = XptCellKind::kMissing;
    cell.text = missingText(bytes[0]);
    return cell;
  }
  cell.number = vcMathUtils::cnxptiee(bytes, length);
  if (dateTime) {
    cell.kind = XptCellKind::kDateTime;
    cell.dateTime = dateTime;
  }
  return cell;
}

XptCell XptObservationDecoder::decodeCharacter(const char* bytes, std::size_t length) {
  XptCell cell;
  cell.kind = XptCellKind::kText;
  cell.text = trimmedField(bytes, length);
  return cell;
}

// The texts are literals, so the returned view stays valid. Tag 'C' gives index 2 and so ".C";
// lower-case letters fall through to ". ".
std::string_view XptObservationDecoder::missingText(unsigned char tag) {
  if (tag == '_') return "._";
  if (tag >= 'A' && tag <= 'Z') return kLetterMissing[tag - 'A'];
  return ". ";
}

}  // namespace xpt
