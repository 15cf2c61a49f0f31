/*
 * Recognises the header records of a transport file by their first 48 bytes and reads the numbers
 * some of them carry. One table ties each eight-byte name to its kind: classifyRecord looks names
 * up in it and headerKey rebuilds the 48 bytes from it, so both directions agree. Two tolerant
 * tests compare bytes with a rebuilt key and accept a few differences. Counts and sizes go through
 * decimalField, which answers nothing rather than part of a number.
 */
#include "xpt_header.h"

#include <cstdio>

#include "xpt_namestr.h"

namespace xpt {
namespace {

constexpr std::string_view kPrefix = "HEADER RECORD*******";
constexpr std::string_view kSuffix = "HEADER RECORD!!!!!!!";
constexpr std::size_t kKeySize = 48;

struct KnownHeader {
  std::string_view name;  // the 8 bytes between prefix and suffix
  XptRecordKind kind;
};

// Names are blank-padded to eight bytes because classifyRecord compares them whole. kOther has no
// entry, so headerKey gives an empty string for it.
constexpr KnownHeader kHeaders[] = {
    {"LIBRARY ", XptRecordKind::kLibrary},    {"LIBV8   ", XptRecordKind::kLibraryV8},
    {"MEMBER  ", XptRecordKind::kMember},     {"MEMBV8  ", XptRecordKind::kMemberV8},
    {"DSCRPTR ", XptRecordKind::kDescriptor}, {"DSCPTV8 ", XptRecordKind::kDescriptorV8},
    {"NAMESTR ", XptRecordKind::kNamestr},    {"NAMSTV8 ", XptRecordKind::kNamestrV8},
    {"OBS     ", XptRecordKind::kObs},        {"OBSV8   ", XptRecordKind::kObsV8},
    {"LABELV8 ", XptRecordKind::kLabelV8},    {"LABELV9 ", XptRecordKind::kLabelV9},
};

// Skips leading blanks, then needs digits to the end of the field: "  12" gives 12, while "12  ",
// a blank field and a record too short for the field give nothing.
std::optional<int> decimalField(std::string_view record, std::size_t offset, std::size_t size) {
  if (record.size() < offset + size) return std::nullopt;
  std::string_view field = record.substr(offset, size);
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) return std::nullopt;
  int value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return std::nullopt;
    value = value * 10 + (field[i] - '0');
  }
  return value;
}

}  // namespace

XptRecordKind classifyRecord(std::string_view record) {
  // The size test comes first, since substr throws for a start past the end. The suffix begins at
  // 28, after 20 prefix bytes and 8 name bytes.
  if (record.size() < kKeySize || record.substr(0, kPrefix.size()) != kPrefix ||
      record.substr(28, kSuffix.size()) != kSuffix) {
    return XptRecordKind::kOther;
  }
  const std::string_view name = record.substr(kPrefix.size(), 8);
  for (const KnownHeader& header : kHeaders) {
    if (header.name == name) return header.kind;
  }
  return XptRecordKind::kOther;
}

XptRecordKind headerOfVersion(XptRecordKind kind, int version) {
  if (version < 8) return kind;
  switch (kind) {
    case XptRecordKind::kLibrary:
      return XptRecordKind::kLibraryV8;
    case XptRecordKind::kMember:
      return XptRecordKind::kMemberV8;
    case XptRecordKind::kDescriptor:
      return XptRecordKind::kDescriptorV8;
    case XptRecordKind::kNamestr:
      return XptRecordKind::kNamestrV8;
    case XptRecordKind::kObs:
      return XptRecordKind::kObsV8;
    default:
      return kind;
  }
}

std::string headerKey(XptRecordKind kind) {
  for (const KnownHeader& header : kHeaders) {
    if (header.kind == kind) return std::string(kPrefix) + std::string(header.name) + std::string(kSuffix);
  }
  return {};
}

bool startsWithMemberHeader(std::string_view bytes) {
  if (bytes.size() < kKeySize) return false;
  const XptRecordKind kind = classifyRecord(bytes.substr(0, kKeySize));
  return kind == XptRecordKind::kMember || kind == XptRecordKind::kMemberV8;
}

namespace {

// Bytes of a damaged key that may differ: a bit flip or a changed digit touches one.
constexpr std::size_t kDamagedBytes = 4;

std::size_t differences(std::string_view bytes, std::string_view key, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  for (std::size_t i = from; i < to; ++i) count += bytes[i] != key[i];
  return count;
}

}  // namespace

bool startsLikeHeader(std::string_view bytes) {
  // Fewer than 48 bytes must match exactly as much of the prefix as they cover; no bytes at all
  // count as a match.
  if (bytes.size() < kKeySize) return bytes.substr(0, kPrefix.size()) == kPrefix.substr(0, bytes.size());
  static const std::string key = headerKey(XptRecordKind::kLibrary);
  // The limit holds for both spans together. Bytes 20 to 27, the name of the kind, are left out,
  // so the library key serves for every kind.
  return differences(bytes, key, 0, 20) + differences(bytes, key, 28, kKeySize) <= kDamagedBytes;
}

bool nearMemberHeader(std::string_view bytes) {
  // Called for every observation that reaches a record boundary: the keys are made once.
  static const std::string keys[] = {headerKey(XptRecordKind::kMember), headerKey(XptRecordKind::kMemberV8)};
  // A cheap exit for ordinary data: 48 bytes or more with neither the first nor the second byte
  // right are refused without counting differences.
  if (bytes.empty() || (bytes[0] != 'H' && bytes.size() >= kKeySize && bytes[1] != 'E')) return false;
  // Intact headers of other kinds do not pass: their names differ from both member names in at
  // least six of the eight bytes, as NAMESTR does from MEMBER, and the limit is four.
  for (const std::string& key : keys) {
    if (bytes.size() < kKeySize) {
      if (!bytes.empty() && key.compare(0, bytes.size(), bytes) == 0) return true;
    } else if (differences(bytes, key, 0, kKeySize) <= kDamagedBytes) {
      return true;
    }
  }
  return false;
}

std::optional<int> namestrCount(std::string_view record) { return decimalField(record, 54, 4); }

std::optional<int> labelCount(std::string_view record) {
  if (record.size() < kRecordSize) return std::nullopt;
  // Trailing blanks are cut because decimalField takes only leading ones; a blank field becomes
  // empty and gives nothing.
  std::string_view field = record.substr(kKeySize, kRecordSize - kKeySize);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return decimalField(field, 0, field.size());
}

std::optional<std::size_t> namestrSize(std::string_view record) {
  const std::optional<int> size = decimalField(record, 74, 4);
  if (size && *size == static_cast<int>(kShortNamestrSize)) return kShortNamestrSize;
  if (size && *size == static_cast<int>(kNamestrSize)) return kNamestrSize;
  return std::nullopt;
}

std::string printable(std::string_view bytes, std::size_t most) {
  std::string out;
  // `most` counts input bytes, so the result can be longer: an escaped byte takes four characters,
  // and "..." marks a cut.
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (bytes.size() > most) out += "...";
  return out;
}

}  // namespace xpt
