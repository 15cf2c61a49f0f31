#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xpt_cell.h"
#include "xpt_variable.h"

namespace xpt {

/// A variable description that makes the observations undecodable.
struct XptLayoutProblem {
  std::string variable;  ///< the variable's name
  std::string what;
};

/// Turns observation bytes into cells, one per variable in description order.
class XptObservationDecoder {
 public:
  /// Bytes per observation: the lengths of the values together (0 for no variables).
  static std::size_t observationLength(const std::vector<XptVariable>& variables);

  /// The first variable whose value cannot be taken from an observation of `observationLength`
  /// bytes: a numeric length outside 1 to 8, a negative length or position, or a value reaching
  /// past the observation's end.
  static std::optional<XptLayoutProblem> findLayoutProblem(const std::vector<XptVariable>& variables,
                                                           std::size_t observationLength);

  /// The variables must be free of layout problems; they are copied.
  explicit XptObservationDecoder(std::vector<XptVariable> variables);

  /// The variables, each position the place of its value in an observation: the values follow
  /// one another in the order of the descriptions, as transport files write them. The stored
  /// position is that of the data set the file was written from, which may put the numeric
  /// values first.
  const std::vector<XptVariable>& variables() const { return variables_; }
  std::size_t observationLength() const { return observationLength_; }

  /// Decodes one observation of observationLength() bytes into `cells` (resized to the variable
  /// count). Throws std::invalid_argument when fewer bytes are given.
  void decode(std::string_view observation, std::vector<XptCell>& cells) const;

  /// A numeric value of 1 to 8 bytes: a missing value when its first byte is non-zero and all
  /// others are zero, otherwise the converted number (a date-time when `dateTime` is set).
  static XptCell decodeNumeric(const unsigned char* bytes, std::size_t length,
                               const XptDateTimePattern* dateTime);
  /// A character value: the bytes up to the first zero byte, trimmed.
  static XptCell decodeCharacter(const char* bytes, std::size_t length);
  /// The text of a missing value whose first byte is `tag`: "._" for '_', "." and the letter for
  /// 'A' to 'Z', ". " for anything else.
  static std::string_view missingText(unsigned char tag);

 private:
  std::vector<XptVariable> variables_;
  std::size_t observationLength_;
};

}  // namespace xpt
