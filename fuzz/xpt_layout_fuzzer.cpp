// The SAS transport decoding layer (XptFileReader) over the input bytes, delivered by a read
// function in pieces whose size the first byte picks: every member, every observation.

#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "xpt_error.h"
#include "xpt_file_reader.h"

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::size_t pieces[] = {0, 1, 7, 80, 81};
  const std::size_t piece = pieces[in.pick(std::size(pieces))];
  const std::uint8_t* bytes = in.data();
  const std::size_t length = in.size();
  std::size_t at = 0;
  try {
    xpt::XptFileReader reader(
        [&](void* out, std::size_t count) {
          std::size_t n = std::min(count, length - at);
          if (piece) n = std::min(n, piece);
          if (n) std::memcpy(out, bytes + at, n);
          at += n;
          return n;
        },
        "fuzz.xpt");
    for (int members = 0; members < 10000 && reader.nextMember(); ++members) {
      const std::size_t variables = reader.member().variables.size();
      for (std::uint64_t rows = 0; rows < 1000000 && reader.nextObservation(); ++rows) {
        if (reader.cells().size() != variables) __builtin_trap();
      }
    }
  } catch (const xpt::XptError&) {
    // A file the layer refuses: a clean failure.
  }
  return 0;
}
