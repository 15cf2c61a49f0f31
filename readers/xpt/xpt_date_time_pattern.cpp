/*
 * Maps the name of a date or time format to its display pattern and to the unit its numbers count
 * in. A lookup walks a constant table, so the pointer it answers stays valid for the whole run.
 */
#include "xpt_date_time_pattern.h"

namespace xpt {
namespace {

constexpr XptDateTimePattern kPatterns[] = {
    {"DDMMYY", "%d/%m/%y", XptDateTimeUnit::kDays},
    {"DDMMYYYY", "%d/%m/%Y", XptDateTimeUnit::kDays},
    {"MMDDYY", "%m/%d/%y", XptDateTimeUnit::kDays},
    {"MMDDYYYY", "%m/%d/%Y", XptDateTimeUnit::kDays},
    {"YYMMDD", "%y%m%d", XptDateTimeUnit::kDays},
    {"YYYYMMDD", "%Y%m%d", XptDateTimeUnit::kDays},
    {"MONYY", "%b%y", XptDateTimeUnit::kDays},
    {"MONYYYY", "%b%Y", XptDateTimeUnit::kDays},
    {"DDMONYY", "%d%b%y", XptDateTimeUnit::kDays},
    {"DDMONYYYY", "%d%b%Y", XptDateTimeUnit::kDays},
    {"DATE", "%m/%d/%Y", XptDateTimeUnit::kDays},
    {"TIME", "%H:%M:%S", XptDateTimeUnit::kSeconds},
    {"DATETIME", "%m/%d/%Y %H:%M:%S", XptDateTimeUnit::kSeconds},
};

// Only the second argument is folded, so the table's names must be in upper case.
bool equalsIgnoringCase(std::string_view upper, std::string_view text) {
  if (upper.size() != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

const XptDateTimePattern* findDateTimePattern(std::string_view formatName) {
  if (formatName.empty()) return nullptr;
  // Names must agree in length too, so DATE cannot catch DATETIME and the order of entries does
  // not matter.
  for (const XptDateTimePattern& entry : kPatterns) {
    if (equalsIgnoringCase(entry.formatName, formatName)) return &entry;
  }
  return nullptr;
}

}  // namespace xpt
