#pragma once
// JSON forms of values, property collections, nodes and records.
//
//   text -> string; integer, double -> number (NaN and infinities as the strings "NaN",
//   "Infinity", "-Infinity"); boolean -> true/false; date-time -> ISO 8601 string;
//   null and plain missing (no text, or "." alone) -> null; a missing value with any other text
//   (".A", "._") -> {"missing": TEXT}; string, integer and double arrays -> arrays; byte array -> base64
//   string; flex array -> array of values; n-dimensional array -> nested arrays;
//   a property with several values -> array of its values; a property defined empty -> null;
//   a record's node -> "_node": {"type": ..., "properties": {...}, "children": [...]}.

#include <cstddef>
#include <string>

#include "quorl/data_record.h"

namespace quorl::json {

/// Choices of the written form that leave the values themselves alone.
struct Options {
  /// Texts that are JSON numbers as written (-12, 0.5, 1e3; not 007, +1 or .5) print as numbers,
  /// the texts true and false (any case) as booleans.
  bool inferTypes = false;
};

/// True when a missing value's text marks no particular kind of missing: empty, or "." alone
/// (blanks around it aside).
bool isPlainMissingText(const WString& text);

void appendString(std::string& out, const WString& s);
/// The room writeString and writeText need for a text of n units: two quotes and at most six
/// bytes a unit.
constexpr std::size_t stringRoom(std::size_t n) noexcept { return 6 * n + 2; }
/// Writes the n units at s as appendString writes them to out, which has stringRoom(n) bytes;
/// answers the end of what it wrote.
char* writeString(char* out, const wchar* s, std::size_t n) noexcept;
/// The same for the text of a text value, as appendValue writes it under options.
char* writeText(char* out, const wchar* s, std::size_t n, const Options& options) noexcept;
void appendValue(std::string& out, const Value* v, const Options& options = {});
void appendProperties(std::string& out, const iPropertyCollection& props, const Options& options = {});
void appendNode(std::string& out, iNode& node, const Options& options = {});
/// One record as a JSON object (no line feed).
std::string record(iDataRecord& rec, const Options& options = {});

}  // namespace quorl::json
