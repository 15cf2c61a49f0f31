#pragma once
// Where records begin in a span of a plain delimited file's records (quorl::iRecordRanges): a
// line begins a record unless a quoted value runs over the line break before it, which the
// delimited reader tells by quoteLeftOpen, line by line, as it joins lines. A span is scanned
// for both states its first line may begin in.

#include <cstdint>

#include "quorl/record_ranges.h"

namespace delimited {

/// Scans the lines that begin in [from, to) of the file open at fd, whose records lie in
/// [recordsBegin, fileEnd) (a line begins at recordsBegin or after a line feed); the last line is
/// read to its end. Throws quorl::Exception naming path when the file cannot be read.
quorl::RecordSpanScan scanRecordSpan(int fd, const quorl::WString& path, std::uint64_t recordsBegin,
                                     std::uint64_t fileEnd, std::uint64_t from, std::uint64_t to,
                                     char delimiter);

}  // namespace delimited
