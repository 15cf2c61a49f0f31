/*
 * Reads one chunk of a file range at its own offset, plus look-ahead bytes from beyond the chunk.
 * A failed read comes back as an errno value, which throwReadError turns into an exception naming
 * the path.
 */
#include "quorl/chunk_read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quorl/exception.h"

namespace quorl::detail {

int readChunk(const ChunkLayout& layout, std::size_t index, std::vector<char>& buffer, ChunkBytes& chunk) {
  const std::uint64_t step = layout.chunkBytes ? layout.chunkBytes : 1;
  const std::uint64_t from = layout.begin + index * step;
  const std::uint64_t ownEnd = std::min(layout.end, from + step);
  // With begin 0, end 250, step 100 and lookAhead 20, chunk 1 owns 100 to 200 and reads to 220;
  // chunk 2 owns and reads 200 to 250.
  const std::uint64_t wantedEnd = std::min(layout.end, ownEnd + layout.lookAhead);
  const auto wanted = static_cast<std::size_t>(wantedEnd - from);
  if (buffer.size() < wanted) buffer.resize(wanted);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::pread(layout.fd, buffer.data() + got, wanted - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) break;  // the file ends before the range does
    got += static_cast<std::size_t>(n);
  }
  chunk.index = index;
  chunk.offset = from;
  // The view points into buffer, so the chunk holds only until buffer is refilled or resized.
  chunk.bytes = std::string_view(buffer.data(), got);
  chunk.own = std::min<std::size_t>(got, static_cast<std::size_t>(ownEnd - from));
  chunk.reachesEnd = got < wanted || wantedEnd == layout.end;
  return 0;
}

void throwReadError(const WString& path, int err) {
  throw Exception(u"Cannot read source file '%ls': %ls", path.c_str(), fromUtf8(std::strerror(err)).c_str());
}

}  // namespace quorl::detail
