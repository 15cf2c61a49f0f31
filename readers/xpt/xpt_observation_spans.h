#pragma once
// Where observations begin in a span of a transport file's first member (quorl::iRecordRanges):
// they are of one length each, one after another from the member's first, so a span's first
// observation is found by arithmetic. A later member's header in the span (on the file's 80-byte
// grid) ends the member there, which a range cannot know: the scan refuses the file then.

#include <cstddef>
#include <cstdint>

#include "quorl/base_string.h"
#include "quorl/record_ranges.h"

namespace kex {

/// The first observation that begins in [from, to) of the member whose observations of length
/// bytes begin at begin and run at most to end, in the file open at fd. Throws quorl::Exception
/// naming path when the span holds another member's header or cannot be read.
quorl::RecordSpanScan scanObservationSpan(int fd, const quorl::WString& path, std::uint64_t begin,
                                          std::uint64_t end, std::size_t length, std::uint64_t from,
                                          std::uint64_t to);

}  // namespace kex
