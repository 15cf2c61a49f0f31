#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xpt {

/// Transport files are made of 80-byte records up to the observations.
constexpr std::size_t kRecordSize = 80;

/// The first 48 bytes of a header record tell its kind.
enum class XptRecordKind {
  kLibrary,     ///< "HEADER RECORD*******LIBRARY HEADER RECORD!!!!!!!"
  kMember,      ///< "HEADER RECORD*******MEMBER  HEADER RECORD!!!!!!!"
  kDescriptor,  ///< "HEADER RECORD*******DSCRPTR HEADER RECORD!!!!!!!"
  kNamestr,     ///< "HEADER RECORD*******NAMESTR HEADER RECORD!!!!!!!": the descriptions follow
  kObs,         ///< "HEADER RECORD*******OBS     HEADER RECORD!!!!!!!": the observations follow
  kVersion8,    ///< any header record of the version 8 layout (LIBV8, MEMBV8, NAMSTV8, ...)
  kOther,       ///< any other record (library and member details, dates, names)
};

/// The kind of an 80-byte record (only its first 48 bytes are looked at; a shorter text is kOther).
XptRecordKind classifyRecord(std::string_view record);

/// True when the bytes start with the member header (used to find the end of a member's data).
bool startsWithMemberHeader(std::string_view bytes);

/// The variable count of a NAMESTR header record: the decimal digits in bytes 54 to 57, leading
/// blanks allowed; nothing when they are not such a number.
std::optional<int> namestrCount(std::string_view record);

/// The description size a MEMBER header record announces in bytes 74 to 77: 136 when it says
/// so, 140 otherwise.
std::size_t namestrSize(std::string_view record);

/// The data set name (bytes 8 to 15, trimmed) of the first record after a DSCRPTR header.
std::string memberNameOf(std::string_view record);

/// The data set label (bytes 32 to 71, trimmed) of the second record after a DSCRPTR header.
std::string memberLabelOf(std::string_view record);

}  // namespace xpt
