#pragma once
// The fields of the csv and tsv forms, from UTF-8 (texts made on the caller's thread) and from
// text units (texts encoded on a worker); both give the same bytes for the same text.
//
// csv: a field holding a comma, quote, carriage return or line feed is quoted, its quotes doubled.
// tsv: tab, line feed, carriage return and backslash are written \t, \n, \r and \\.

#include <cstddef>
#include <string>
#include <string_view>

#include "quorl/base_string.h"

namespace dravelin {

void appendCsvField(std::string& out, std::string_view utf8);
void appendTsvField(std::string& out, std::string_view utf8);

/// The room writeCsvField and writeTsvField need for a text of n units.
constexpr std::size_t fieldRoom(std::size_t n) noexcept { return 3 * n + 2; }
/// Write the n units at s as a field (as UTF-8) to out, which has fieldRoom(n) bytes; answer the
/// end of what they wrote.
char* writeCsvField(char* out, const quorl::wchar* s, std::size_t n) noexcept;
char* writeTsvField(char* out, const quorl::wchar* s, std::size_t n) noexcept;

}  // namespace dravelin
