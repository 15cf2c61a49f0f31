/*
 * Turns the pairs of detail records after library and member headers into texts and notes what is
 * untidy in them. Each parser cuts its fields at fixed offsets and passes them to small checks
 * that append to the caller's warnings. A failed check neither ends the parsing nor changes the
 * stored text, so a timestamp of the wrong form is still kept.
 */
#include "xpt_header_details.h"

#include "xpt_header.h"
#include "xpt_text.h"

namespace xpt {
namespace {

// Copies the text, so the details do not depend on the record's buffer. A record that ends before
// the field does gives an empty text.
std::string field(std::string_view record, std::size_t offset, std::size_t size) {
  if (record.size() < offset + size) return {};
  return std::string(trimmedField(record.data() + offset, size));
}

// There is no lower limit, so "00" passes. The caller must make sure that `at` + 1 lies within the
// text.
bool twoDigits(std::string_view text, std::size_t at, int most) {
  if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
  return (text[at] - '0') * 10 + (text[at + 1] - '0') <= most;
}

// The record must be at least `offset` bytes long, since substr throws std::out_of_range past the
// end.
void checkSymbol(std::string_view record, std::size_t offset, std::string_view symbol, const char* what,
                 std::vector<std::string>& warnings) {
  const std::string_view stored = record.substr(offset, 8);
  // Padded to the eight bytes of the field: "SAS" matches only when five blanks follow it in the
  // record.
  std::string want(symbol);
  want.resize(8, ' ');
  if (stored != want) {
    warnings.push_back(std::string(what) + " '" + printable(stored) + "' in bytes " + std::to_string(offset) +
                       " to " + std::to_string(offset + 7) + " is not '" + std::string(symbol) + "'");
  }
}

void checkText(const std::string& text, const char* what, std::vector<std::string>& warnings) {
  if (hasNonAscii(text))
    warnings.push_back(std::string(what) + " '" + printable(text) + "' is not ASCII text");
}

void checkTimestamp(std::string_view record, std::size_t offset, const char* what, std::string& out,
                    std::vector<std::string>& warnings) {
  out = std::string(record.substr(offset, 16));
  if (!isTransportTimestamp(out)) {
    warnings.push_back(std::string(what) + " '" + printable(out) + "' is not a timestamp ddMMMyy:hh:mm:ss");
  }
}

}  // namespace

bool hasNonAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

bool isTransportTimestamp(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // The length is tested first because the fixed indexes here and in twoDigits rely on 16
  // characters.
  if (text.size() != 16 || text[7] != ':' || text[10] != ':' || text[13] != ':') return false;
  // Day 00 needs its own test, as twoDigits has only an upper limit. Day and month are checked
  // apart, so 31FEB passes.
  if (!twoDigits(text, 0, 31) || (text[0] == '0' && text[1] == '0')) return false;
  bool month = false;
  for (std::string_view name : kMonths) month = month || text.substr(2, 3) == name;
  return month && twoDigits(text, 5, 99) && twoDigits(text, 8, 23) && twoDigits(text, 11, 59) &&
         twoDigits(text, 14, 59);
}

XptDetails parseLibraryDetails(std::string_view first, std::string_view second,
                               std::vector<std::string>& warnings) {
  // The name, label and type stay empty for a library.
  XptDetails details;
  checkSymbol(first, 0, "SAS", "the library's first symbol", warnings);
  checkSymbol(first, 8, "SAS", "the library's second symbol", warnings);
  checkSymbol(first, 16, "SASLIB", "the library's symbol", warnings);
  details.version = field(first, 24, 8);
  details.system = field(first, 32, 8);
  checkText(details.version, "the library's version text", warnings);
  checkText(details.system, "the library's operating system text", warnings);
  checkTimestamp(first, 64, "the library's created timestamp", details.created, warnings);
  checkTimestamp(second, 0, "the library's modified timestamp", details.modified, warnings);
  return details;
}

XptDetails parseMemberDetails(std::string_view first, std::string_view second, int version,
                              std::vector<std::string>& warnings) {
  XptDetails details;
  // Version 5 has the name in bytes 8 to 15, the data symbol at 16, the version text at 24 and the
  // system at 32. Version 8 has the name in bytes 8 to 39 and the others at 40, 48 and 56. The
  // system then ends at byte 63, so the timestamp at 64 has the same place in both layouts.
  const std::size_t nameSize = version >= 8 ? 32 : 8;
  checkSymbol(first, 0, "SAS", "the member's symbol", warnings);
  details.name = field(first, 8, nameSize);
  const std::size_t at = 8 + nameSize;  // SASDATA, version, system, then (version 5) 24 blanks
  checkSymbol(first, at, "SASDATA", "the member's data symbol", warnings);
  details.version = field(first, at + 8, 8);
  details.system = field(first, at + 16, 8);
  checkText(details.version, "the member's version text", warnings);
  checkText(details.system, "the member's operating system text", warnings);
  checkTimestamp(first, 64, "the member's created timestamp", details.created, warnings);
  checkTimestamp(second, 0, "the member's modified timestamp", details.modified, warnings);
  details.label = field(second, 32, 40);
  details.type = field(second, 72, 8);
  return details;
}

}  // namespace xpt
