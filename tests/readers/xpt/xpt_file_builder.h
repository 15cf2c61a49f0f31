#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xpt::testing {

/// A variable of a built transport file. Positions follow one another unless set.
struct BuiltVariable {
  std::string name;
  std::int16_t type = 1;  // 1 numeric, 2 character
  std::int16_t length = 8;
  std::string format;
  std::string label;
  std::int32_t position = -1;  // -1: right after the previous variable
  std::string informat;
  std::int16_t number = 0;  // 0: the 1-based place in the list
};

/// A numeric variable of `length` bytes with an optional format name.
inline BuiltVariable numericVariable(const std::string& name, std::int16_t length = 8,
                                     const std::string& format = "") {
  BuiltVariable variable;
  variable.name = name;
  variable.length = length;
  variable.format = format;
  return variable;
}

/// A character variable of `length` bytes.
inline BuiltVariable characterVariable(const std::string& name, std::int16_t length) {
  BuiltVariable variable;
  variable.name = name;
  variable.type = 2;
  variable.length = length;
  return variable;
}

/// The variable with its value at a given position.
inline BuiltVariable atPosition(BuiltVariable variable, std::int32_t position) {
  variable.position = position;
  return variable;
}

/// Builds SAS transport (version 5) files in memory, record by record, following the published
/// layout: 80-byte header records, 140-byte descriptions padded to the 80-byte grid, and
/// observations padded with blanks at the end of each member.
class XptFileBuilder {
 public:
  XptFileBuilder& library();
  /// Member header, descriptor records, NAMESTR header and descriptions. `declaredCount` < 0
  /// writes the real count. Stops after the descriptions (no OBS header) when `obsHeader` is false.
  XptFileBuilder& member(const std::string& name, const std::vector<BuiltVariable>& variables,
                         int declaredCount = -1, bool obsHeader = true, std::size_t namestrSize = 140);
  /// One observation from its values, each given as its stored bytes (see numeric/text below).
  XptFileBuilder& observation(const std::vector<std::string>& values);
  XptFileBuilder& raw(const std::string& bytes);
  /// Blanks up to the next 80-byte boundary.
  XptFileBuilder& padToRecord();

  const std::string& bytes() const { return bytes_; }

  /// The stored bytes of a number, its first `length` IBM bytes.
  static std::string numeric(double value, std::size_t length = 8);
  /// A missing value with the given first byte.
  static std::string missing(char tag, std::size_t length = 8);
  /// A text, blank-padded (or cut) to `length`.
  static std::string text(const std::string& value, std::size_t length);
  /// A header record of the given 8-character kind ("LIBRARY ", "MEMBER  ", ...).
  static std::string headerRecord(const std::string& kind, const std::string& tail);

 private:
  std::string bytes_;
  std::vector<BuiltVariable> variables_;
};

}  // namespace xpt::testing
