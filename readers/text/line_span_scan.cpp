#include "readers/text/line_span_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "quorl/exception.h"

namespace kex {

namespace {

// Up to n bytes at offset at, into out; the count read (0 at the end).
std::size_t readAt(int fd, const quorl::WString& path, std::uint64_t at, char* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR)
      throw quorl::Exception(u"Cannot read \"%ls\": %s", path.c_str(), std::strerror(errno));
  }
}

}  // namespace

quorl::RecordSpanScan scanLineSpan(int fd, const quorl::WString& path, std::uint64_t linesBegin,
                                   std::uint64_t fileEnd, std::uint64_t from, std::uint64_t to) {
  quorl::RecordSpanScan scan;
  scan.leavesInside[1] = false;  // no line begins inside a record
  if (from < linesBegin) from = linesBegin;
  if (to > fileEnd) to = fileEnd;
  if (from >= to) return scan;
  std::uint64_t line = from;
  if (from > linesBegin) {
    // The first line end from the byte before from on; a carriage return may be followed by the
    // line feed that ends its line.
    std::vector<char> block(std::size_t{1} << 16);
    std::uint64_t at = from - 1;
    line = fileEnd;
    while (at < to) {
      const std::size_t n = readAt(fd, path, at, block.data(), block.size());
      if (n == 0) break;
      std::size_t k = 0;
      while (k < n && block[k] != '\n' && block[k] != '\r') ++k;
      if (k == n) {
        at += n;
        continue;
      }
      line = at + k + 1;
      if (block[k] == '\r') {
        char next = 0;
        if (k + 1 < n)
          next = block[k + 1];
        else if (readAt(fd, path, at + k + 1, &next, 1) == 0)
          next = 0;
        if (next == '\n') ++line;
      }
      break;
    }
  }
  if (line < to) scan.firstRecord[0] = scan.firstRecord[1] = line;
  return scan;
}

}  // namespace kex
