#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::sheets {

// Number as text: integral values without a decimal point (all their digits), any other value in
// the shortest form that reads back to the same double, fixed notation for exponents from -4 to
// 15 and scientific ("1e-05") outside that range.
std::string formatNumber(double value);

// A stored integer literal such as "-0042" as "-42", kept exact even past double precision.
// Empty when the text is not a plain integer literal.
std::optional<std::string> formatIntegerLiteral(std::string_view text);

// A date serial as "YYYY-MM-DD HH:MM:SS" (".ffffff" appended when milliseconds remain), or
// "HH:MM:SS" for a time of day with no date part. Serials count days from 1899-12-30, or from
// 1904-01-01 when date1904; in the 1900 system serials below 60 are shifted by one day because
// that system counts the non-existent 1900-02-29. Empty when the serial is outside years 1-9999.
std::optional<std::string> formatDateSerial(double serial, bool date1904);

}  // namespace quorl::sheets
