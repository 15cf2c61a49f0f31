#pragma once
// Where records begin in a span of a plain text file read by line (quorl::iRecordRanges): every
// line end (a line feed, a carriage return and line feed, or a lone carriage return) begins a
// line, and every line is a record, so a span's first record is its first line.

#include <cstdint>

#include "quorl/base_string.h"
#include "quorl/record_ranges.h"

namespace kex {

/// The first line that begins in [from, to) of the file open at fd, whose lines lie in
/// [linesBegin, fileEnd). Throws quorl::Exception naming path when the file cannot be read.
quorl::RecordSpanScan scanLineSpan(int fd, const quorl::WString& path, std::uint64_t linesBegin,
                                   std::uint64_t fileEnd, std::uint64_t from, std::uint64_t to);

}  // namespace kex
