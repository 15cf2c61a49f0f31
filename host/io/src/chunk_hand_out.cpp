/*
 * Finds where a line ends in a chunk; a line feed, a carriage return or the pair counts as one
 * break.
 */
#include "quorl/chunk_hand_out.h"

namespace quorl {

std::size_t lineBreakEnd(const ChunkBytes& chunk, std::size_t from) noexcept {
  const char* const bytes = chunk.bytes.data();
  const std::size_t size = chunk.bytes.size();
  for (std::size_t i = from; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\n') return i + 1;
    if (c == '\r') {
      if (i + 1 < size) return bytes[i + 1] == '\n' ? i + 2 : i + 1;
      // The next chunk may begin with the matching line feed, so the break stays undecided here.
      return chunk.reachesEnd ? i + 1 : kNoLineBreak;
    }
  }
  return chunk.reachesEnd ? size : kNoLineBreak;
}

}  // namespace quorl
