#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xpt {

/// Transport files are made of 80-byte records up to the observations.
constexpr std::size_t kRecordSize = 80;

/// The first 48 bytes of a header record tell its kind: "HEADER RECORD*******", eight letters
/// naming the kind, "HEADER RECORD!!!!!!!". Version 5 files use the first names below, version 8
/// (and 9) files the V8 forms and the label records.
enum class XptRecordKind {
  kLibrary,       ///< LIBRARY
  kLibraryV8,     ///< LIBV8
  kMember,        ///< MEMBER
  kMemberV8,      ///< MEMBV8
  kDescriptor,    ///< DSCRPTR
  kDescriptorV8,  ///< DSCPTV8
  kNamestr,       ///< NAMESTR: the descriptions follow
  kNamestrV8,     ///< NAMSTV8
  kObs,           ///< OBS: the observations follow
  kObsV8,         ///< OBSV8
  kLabelV8,       ///< LABELV8: long labels (version 8)
  kLabelV9,       ///< LABELV9: long labels and format names (version 8 files written by version 9)
  kOther,         ///< any other record (library and member details, dates, names)
};

/// The kind of an 80-byte record (only its first 48 bytes are looked at; a shorter text is kOther).
XptRecordKind classifyRecord(std::string_view record);

/// The header kind of a file of `version` (5 or 8) for a version 5 kind: kMember and 8 give kMemberV8.
XptRecordKind headerOfVersion(XptRecordKind version5Kind, int version);

/// The first 48 bytes a header record of `kind` starts with.
std::string headerKey(XptRecordKind kind);

/// True when the bytes start with a member header of either version (used to find the end of a
/// member's data).
bool startsWithMemberHeader(std::string_view bytes);

/// True when the bytes start like any header record: at most a few of the 40 fixed bytes of the
/// key ("HEADER RECORD*******", "HEADER RECORD!!!!!!!" after the eight letters) differ, so that a
/// damaged header record is not taken for a description or an observation.
bool startsLikeHeader(std::string_view bytes);

/// True when the bytes are, or start, a member header record of either version with at most a
/// few of its 48 key bytes damaged (fewer bytes than the key: those there match it).
bool nearMemberHeader(std::string_view bytes);

/// The variable count of a NAMESTR header record: the decimal digits in bytes 54 to 57, leading
/// blanks allowed; nothing when they are not such a number.
std::optional<int> namestrCount(std::string_view record);

/// The count of a label header record: the decimal digits from byte 48, blanks around them
/// allowed; nothing when there is no such number.
std::optional<int> labelCount(std::string_view record);

/// The description size a MEMBER header record announces in bytes 74 to 77: 140 or 136; nothing
/// for any other text.
std::optional<std::size_t> namestrSize(std::string_view record);

/// A short printable form of bytes for messages: other bytes than printable ASCII as \xNN.
std::string printable(std::string_view bytes, std::size_t most = 48);

}  // namespace xpt
