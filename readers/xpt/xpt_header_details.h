#pragma once
// The detail records that follow a library header and a member's descriptor header: who wrote
// the file, when, and the data set's name and label. They hold texts only; what is untidy in
// them is told as warnings, since no value depends on them.

#include <string>
#include <string_view>
#include <vector>

namespace xpt {

struct XptDetails {
  std::string name;      ///< data set name (members only), trimmed
  std::string label;     ///< data set label (members only), trimmed
  std::string type;      ///< data set type (members only), trimmed
  std::string version;   ///< the version of the writing system, trimmed
  std::string system;    ///< the operating system of the writer, trimmed
  std::string created;   ///< ddMMMyy:hh:mm:ss as stored
  std::string modified;  ///< ddMMMyy:hh:mm:ss as stored
};

/// True for a timestamp of the form ddMMMyy:hh:mm:ss with a real day, month (JAN to DEC),
/// hour, minute and second.
bool isTransportTimestamp(std::string_view text);

/// The two records after the library header. Appends a warning text for each untidy field.
XptDetails parseLibraryDetails(std::string_view first, std::string_view second,
                               std::vector<std::string>& warnings);

/// The two records after a member's descriptor header, in the layout of `version` (5: names of
/// 8 bytes, 8: of 32). Appends a warning text for each untidy field.
XptDetails parseMemberDetails(std::string_view first, std::string_view second, int version,
                              std::vector<std::string>& warnings);

/// True when the text has a byte outside 7-bit ASCII.
bool hasNonAscii(std::string_view text);

}  // namespace xpt
