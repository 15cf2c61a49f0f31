/*
 * Checks how raw spreadsheet values become cell text: plain numbers, integer literals, date
 * serials and escaped strings, along with the rules that tell a date format from a number format.
 * Each test runs a table of inputs through one or a few free functions and needs no workbook.
 * Conversions that can fail return an empty optional, which the tests check separately from the
 * text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cell_text.h"
#include "number_format_rules.h"
#include "xlsx_text.h"

namespace {

using quorl::sheets::formatDateSerial;
using quorl::sheets::formatIntegerLiteral;
using quorl::sheets::formatNumber;

TEST(SpreadsheetCellText, NumbersUseShortestRoundTripFormWithIntegersBare) {
  // Whole numbers are written in full even at 1e22, and small values switch to an exponent between
  // 0.0001 and 0.00001. Negative zero loses its sign. The literal 9007199254740993.0 is 2^53 + 1,
  // which a double cannot hold, so it is already ...992 before formatting.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {69, "69"},
      {-100, "-100"},
      {-0.0, "0"},
      {0.9, "0.9"},
      {1.6900000000000002, "1.6900000000000002"},
      {6.345, "6.345"},
      {0.14285714285714285, "0.14285714285714285"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-10, "1.5e-10"},
      {-2.5e-7, "-2.5e-07"},
      {123456.75, "123456.75"},
      {1e15 + 0.5, "1000000000000000.5"},
      {1e16, "10000000000000000"},
      {1e22, "10000000000000000000000"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatNumber(c.value), c.text);
  }
}

// The 19-digit value is far beyond 2^53, so a detour through double would change its last digits.
// A leading plus and leading zeros are dropped; a fraction, an exponent or a missing digit gives
// no result.
TEST(SpreadsheetCellText, IntegerLiteralsStayExact) {
  EXPECT_EQ(formatIntegerLiteral("-8086931554011838357"), "-8086931554011838357");
  EXPECT_EQ(formatIntegerLiteral("0042"), "42");
  EXPECT_EQ(formatIntegerLiteral("-0"), "0");
  EXPECT_EQ(formatIntegerLiteral("+7"), "7");
  EXPECT_FALSE(formatIntegerLiteral("1.0"));
  EXPECT_FALSE(formatIntegerLiteral("1E3"));
  EXPECT_FALSE(formatIntegerLiteral("-"));
  EXPECT_FALSE(formatIntegerLiteral(""));
}

// The same day has serials 1462 apart in the two systems: 44197 against 42735. A serial that is
// below 1 after rounding is written as a time without a date. A fraction of a second appears only
// when it is not zero: .99999 of a day is 86399.136 seconds, hence 23:59:59.136000.
TEST(SpreadsheetCellText, DateSerialsInBothDateSystems) {
  const struct {
    double serial;
    bool date1904;
    const char* text;
  } cases[] = {
      {44197, false, "2021-01-01 00:00:00"},
      {42735, true, "2021-01-01 00:00:00"},
      {0, true, "00:00:00"},
      {1, true, "1904-01-02 00:00:00"},
      {1, false, "1900-01-01 00:00:00"},
      {59, false, "1900-02-28 00:00:00"},
      // The 1900 system's non-existent 1900-02-29 falls back onto the 28th.
      {60.3333333333333, false, "1900-02-28 08:00:00"},
      {61, false, "1900-03-01 00:00:00"},
      {10.632060185185185, false, "1900-01-10 15:10:10"},
      {0.273611111111111, false, "06:34:00"},
      {0.741122685185185, false, "17:47:13"},
      {0.5, false, "12:00:00"},
      // Rounded to the millisecond; a fraction that rounds up to a whole day is no longer a time.
      {42488.479166666664, false, "2016-04-28 11:30:00"},
      {0.9999999999, false, "1900-01-01 00:00:00"},
      {0.0000011574, false, "00:00:00.100000"},
      {36526.000011574, false, "2000-01-01 00:00:01"},
      {2958465.99999, false, "9999-12-31 23:59:59.136000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatDateSerial(c.serial, c.date1904).value_or("<none>"), c.text);
  }
  // A serial too large for a date and a NaN give no text at all.
  EXPECT_FALSE(formatDateSerial(1e9, false));
  EXPECT_FALSE(formatDateSerial(std::numeric_limits<double>::quiet_NaN(), false));
}

// Date letters count only outside quotes, colour names and backslash escapes: "[Red]0.00" and
// "\d0" are numbers, while the elapsed hours in "[h]:mm:ss" make a date. The .xlsx and .xls rules
// are separate functions that must agree on these codes.
TEST(SpreadsheetCellText, DateFormatCodes) {
  const struct {
    const char* code;
    bool xlsxDate;
    bool xlsDate;
  } cases[] = {
      {"General", false, false},
      {"0.00", false, false},
      {"yyyy-mm-dd", true, true},
      {"dd/mm/yyyy hh:mm", true, true},
      {"[h]:mm:ss", true, true},
      {"[$-409]mmmm d, yyyy", true, true},
      {"[Red]0.00", false, false},
      {"\"days\" 0", false, false},
      {"0.00%;[Red]-0.00%", false, false},
      {"#,##0 \"h\"", false, false},
      {"\\d0", false, false},
      {"mm:ss.0", true, true},
      {"@", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(quorl::sheets::isXlsxDateFormatCode(c.code), c.xlsxDate);
    EXPECT_EQ(quorl::sheets::isXlsDateFormatCode(c.code), c.xlsDate);
  }
  // The ids probe the edges: 13 is no date but 14 is, 22 is but 23 is not, and 44 is not but 45
  // is.
  for (unsigned id : {14u, 18u, 22u, 45u, 47u}) EXPECT_TRUE(quorl::sheets::isXlsxBuiltinDateFormat(id)) << id;
  for (unsigned id : {0u, 2u, 13u, 23u, 44u, 49u})
    EXPECT_FALSE(quorl::sheets::isXlsxBuiltinDateFormat(id)) << id;
}

// Decoding is a single pass: in "_x005F_x0041_" the first escape yields an underscore, and the
// result is not read again as an escape for "A". Two surrogate escapes in a row join into one
// character of four UTF-8 bytes.
TEST(SpreadsheetCellText, XlsxEscapesAreDecoded) {
  const struct {
    const char* raw;
    const char* decoded;
  } cases[] = {
      {"ABC_x000D_\nDEF", "ABC\r\nDEF"},
      {"_x005F_x0041_", "_x0041_"},
      {"a_x0041_b", "aAb"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_x00e9_", "\xC3\xA9"},
      {"_x12_ and _xZZZZ_", "_x12_ and _xZZZZ_"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(quorl::sheets::decodeXlsxEscapes(c.raw), c.decoded);
  }
}

}  // namespace
