#pragma once
// JSON forms of values, property collections, nodes and records.
//
//   text -> string; integer, double -> number (NaN and infinities as the strings "NaN",
//   "Infinity", "-Infinity"); boolean -> true/false; date-time -> ISO 8601 string;
//   missing and null -> null; string, integer and double arrays -> arrays; byte array -> base64
//   string; flex array -> array of values; n-dimensional array -> nested arrays;
//   a property with several values -> array of its values; a property defined empty -> null;
//   a record's node -> "_node": {"type": ..., "properties": {...}, "children": [...]}.

#include <string>

#include "quorl/data_record.h"

namespace quorl::json {

void appendString(std::string& out, const WString& s);
void appendValue(std::string& out, const Value* v);
void appendProperties(std::string& out, const iPropertyCollection& props);
void appendNode(std::string& out, iNode& node);
/// One record as a JSON object (no line feed).
std::string record(iDataRecord& rec);

}  // namespace quorl::json
