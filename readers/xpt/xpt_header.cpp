#include "xpt_header.h"

#include "xpt_namestr.h"
#include "xpt_text.h"

namespace xpt {
namespace {

constexpr std::string_view kPrefix = "HEADER RECORD*******";
constexpr std::string_view kSuffix = "HEADER RECORD!!!!!!!";
constexpr std::size_t kKeySize = 48;

constexpr std::string_view kMemberHeader = "HEADER RECORD*******MEMBER  HEADER RECORD!!!!!!!";

struct KnownHeader {
  std::string_view name;  // the 8 bytes between prefix and suffix
  XptRecordKind kind;
};

constexpr KnownHeader kHeaders[] = {
    {"LIBRARY ", XptRecordKind::kLibrary},    {"MEMBER  ", XptRecordKind::kMember},
    {"DSCRPTR ", XptRecordKind::kDescriptor}, {"NAMESTR ", XptRecordKind::kNamestr},
    {"OBS     ", XptRecordKind::kObs},        {"LIBV8   ", XptRecordKind::kVersion8},
    {"MEMBV8  ", XptRecordKind::kVersion8},   {"DSCPTV8 ", XptRecordKind::kVersion8},
    {"NAMSTV8 ", XptRecordKind::kVersion8},   {"OBSV8   ", XptRecordKind::kVersion8},
    {"LABELV8 ", XptRecordKind::kVersion8},   {"LABELV9 ", XptRecordKind::kVersion8},
};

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

bool startsWithMemberHeader(std::string_view bytes) { return bytes.substr(0, kKeySize) == kMemberHeader; }

std::optional<int> namestrCount(std::string_view record) { return decimalField(record, 54, 4); }

std::size_t namestrSize(std::string_view record) {
  const std::optional<int> size = decimalField(record, 74, 4);
  return size && *size == static_cast<int>(kShortNamestrSize) ? kShortNamestrSize : kNamestrSize;
}

std::string memberNameOf(std::string_view record) {
  if (record.size() < 16) return {};
  return std::string(trimmedField(record.data() + 8, 8));
}

std::string memberLabelOf(std::string_view record) {
  if (record.size() < 72) return {};
  return std::string(trimmedField(record.data() + 32, 40));
}

}  // namespace xpt
