#include "cell_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quorl::sheets {

namespace {

// Shortest round-trip digits and decimal exponent of a finite, non-zero value.
struct DecimalDigits {
  std::string digits;  // no leading or trailing zeros
  int exponent = 0;    // value = 0.digits... * 10^(exponent + 1), i.e. first digit at 10^exponent
};

DecimalDigits shortestDigits(double magnitude) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr - buffer);
  const std::size_t ePos = text.find('e');
  DecimalDigits out;
  for (char c : text.substr(0, ePos)) {
    if (c != '.') out.digits.push_back(c);
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());
  return out;
}

std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  return value < 10 ? "0" + text : text;
}

// Proleptic Gregorian date of a day count from 1970-01-01.
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

std::string timeOfDay(std::int64_t milliseconds) {
  const std::int64_t seconds = milliseconds / 1000;
  std::string text = twoDigits(static_cast<int>(seconds / 3600)) + ":" +
                     twoDigits(static_cast<int>(seconds / 60 % 60)) + ":" +
                     twoDigits(static_cast<int>(seconds % 60));
  if (const int rest = static_cast<int>(milliseconds % 1000); rest != 0) {
    char micro[16];
    std::snprintf(micro, sizeof micro, ".%03d000", rest);
    text += micro;
  }
  return text;
}

}  // namespace

std::string formatNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return "0";
  if (value == std::trunc(value)) {
    if (std::fabs(value) < 9.0e18) return std::to_string(static_cast<std::int64_t>(value));
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  const DecimalDigits decimal = shortestDigits(std::fabs(value));
  std::string text = value < 0 ? "-" : "";
  const int exponent = decimal.exponent;
  const std::string& digits = decimal.digits;
  if (exponent < -4 || exponent >= 16) {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text.append(1, '.').append(digits, 1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
  }
  if (exponent < 0) return text + "0." + std::string(-exponent - 1, '0') + digits;
  const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integerDigits)
    return text + digits + std::string(integerDigits - digits.size(), '0') + ".0";
  return text + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

std::optional<std::string> formatIntegerLiteral(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  if (pos == text.size()) return std::nullopt;
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  while (pos + 1 < text.size() && text[pos] == '0') ++pos;
  std::string digits(text.substr(pos));
  if (digits == "0") return digits;
  return negative ? "-" + digits : digits;
}

std::optional<std::string> formatDateSerial(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < -693593.0 || serial > 2958466.0) return std::nullopt;
  double wholeDays = std::floor(serial);
  // Rounded half to even to the millisecond, as the day fraction is stored to that precision.
  const std::int64_t milliseconds =
      static_cast<std::int64_t>(std::nearbyint((serial - wholeDays) * 86400000.0));
  if (serial >= 0 && serial < 1 && milliseconds < 86400000) return timeOfDay(milliseconds);
  if (!date1904 && serial > 0 && serial < 60) wholeDays += 1;
  // 1899-12-30 and 1904-01-01 as days from 1970-01-01.
  const std::int64_t epoch = date1904 ? -24107 : -25569;
  const std::int64_t totalMs = (epoch + static_cast<std::int64_t>(wholeDays)) * 86400000 + milliseconds;
  const std::int64_t days = totalMs >= 0 ? totalMs / 86400000 : -((-totalMs + 86399999) / 86400000);
  int year = 0, month = 0, day = 0;
  civilFromDays(days, year, month, day);
  if (year < 1 || year > 9999) return std::nullopt;
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d ", year, month, day);
  return date + timeOfDay(totalMs - days * 86400000);
}

}  // namespace quorl::sheets
