#include "readers/delimited/record_span_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "quorl/exception.h"
#include "readers/delimited/line_splitter.h"

namespace delimited {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

/// The file's bytes from an offset on, block by block.
class Bytes {
 public:
  Bytes(int fd, const quorl::WString& path, std::uint64_t end)
      : fd_(fd), path_(path), end_(end), block_(kBlock) {}

  /// The byte at offset at (at < end).
  const char* fill(std::uint64_t at, std::size_t& available) {
    if (at < start_ || at >= start_ + size_) {
      start_ = at;
      size_ = 0;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - at));
      while (size_ < want) {
        const ssize_t n = ::pread(fd_, block_.data() + size_, want - size_, static_cast<off_t>(at + size_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw quorl::Exception(u"Cannot read \"%ls\": %s", path_.c_str(), std::strerror(errno));
        if (n == 0) break;
        size_ += static_cast<std::size_t>(n);
      }
      if (size_ == 0) throw quorl::Exception(u"Cannot read \"%ls\": it ended early", path_.c_str());
    }
    available = static_cast<std::size_t>(start_ + size_ - at);
    return block_.data() + (at - start_);
  }

 private:
  int fd_;
  const quorl::WString& path_;
  std::uint64_t end_;
  std::vector<char> block_;
  std::uint64_t start_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

quorl::RecordSpanScan scanRecordSpan(int fd, const quorl::WString& path, std::uint64_t recordsBegin,
                                     std::uint64_t fileEnd, std::uint64_t from, std::uint64_t to,
                                     char delimiter) {
  quorl::RecordSpanScan scan;
  if (from < recordsBegin) from = recordsBegin;
  if (to > fileEnd) to = fileEnd;
  if (from >= to) return scan;
  Bytes bytes(fd, path, fileEnd);
  // The first line that begins in the span: at recordsBegin, or after the first line feed from
  // the byte before from.
  std::uint64_t line = from;
  if (from > recordsBegin) {
    std::uint64_t at = from - 1;
    for (;;) {
      if (at >= fileEnd) return scan;
      std::size_t n = 0;
      const char* p = bytes.fill(at, n);
      if (const void* lf = std::memchr(p, '\n', n)) {
        line = at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - p) + 1;
        break;
      }
      at += n;
    }
  }
  if (line >= to) return scan;
  // inside[s]: whether the line about to be scanned begins inside a value, for the span entered
  // in state s.
  bool inside[2] = {false, true};
  scan.firstRecord[0] = line;
  std::string joined;  // a line that runs over the end of a block
  while (line < to && line < fileEnd) {
    if (!inside[1] && scan.firstRecord[1] == quorl::RecordSpanScan::kNone) scan.firstRecord[1] = line;
    std::size_t n = 0;
    const char* p = bytes.fill(line, n);
    const char* text = p;
    std::size_t length = 0;
    if (const void* lf = std::memchr(p, '\n', n)) {
      length = static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1;
    } else {
      // The line goes on past the block (or ends the file without a line feed).
      joined.assign(p, n);
      std::uint64_t at = line + n;
      while (at < fileEnd) {
        const char* q = bytes.fill(at, n);
        const void* lf = std::memchr(q, '\n', n);
        const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - q) + 1 : n;
        joined.append(q, take);
        at += take;
        if (lf) break;
      }
      text = joined.data();
      length = joined.size();
    }
    // Only a quote changes the state a line leaves.
    if (std::memchr(text, '"', length)) {
      if (inside[0] == inside[1]) {
        inside[0] = inside[1] = quoteLeftOpen(text, length, delimiter, inside[0]);
      } else {
        inside[0] = quoteLeftOpen(text, length, delimiter, inside[0]);
        inside[1] = quoteLeftOpen(text, length, delimiter, inside[1]);
      }
    }
    line += length;
  }
  scan.leavesInside[0] = inside[0];
  scan.leavesInside[1] = inside[1];
  return scan;
}

}  // namespace delimited
