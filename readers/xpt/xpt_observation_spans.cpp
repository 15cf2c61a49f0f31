/*
 * Finds the first observation that starts in a byte span by rounding up to a multiple of the
 * observation length, then reads the span from disk to make sure that no further member begins
 * there. An empty span or a zero length gives a scan with no first record and reads nothing.
 */
#include "readers/xpt/xpt_observation_spans.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "quorl/exception.h"
#include "xpt_header.h"

namespace kex {

quorl::RecordSpanScan scanObservationSpan(int fd, const quorl::WString& path, std::uint64_t begin,
                                          std::uint64_t end, std::size_t length, std::uint64_t from,
                                          std::uint64_t to) {
  quorl::RecordSpanScan scan;
  scan.leavesInside[1] = false;  // no observation begins inside another
  if (from < begin) from = begin;
  if (to > end) to = end;
  if (from >= to || length == 0) return scan;
  // Rounds from up to the next observation start: with begin 1000, length 30 and from 1050, (50 +
  // 29) / 30 is 2, giving 1060; a span that ends at 1060 has no first record.
  const std::uint64_t first = begin + (from - begin + length - 1) / length * length;
  if (first < to) scan.firstRecord[0] = scan.firstRecord[1] = first;
  // Another member's header on the 80-byte grid within the span.
  constexpr std::size_t kRecord = 80;
  constexpr std::size_t kBlock = kRecord * 8192;
  std::vector<char> block(kBlock);
  for (std::uint64_t at = (from + kRecord - 1) / kRecord * kRecord; at < to; at += kBlock) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd, block.data() + got, want - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw quorl::Exception(u"Cannot read \"%ls\": %s", path.c_str(), std::strerror(errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    for (std::size_t k = 0; k + kRecord <= got && at + k < to; k += kRecord)
      if (block[k] == 'H' && xpt::startsWithMemberHeader(std::string_view(block.data() + k, kRecord)))
        throw quorl::Exception(u"Cannot read \"%ls\" in byte ranges: it holds more than one member",
                               path.c_str());
  }
  return scan;
}

}  // namespace kex
