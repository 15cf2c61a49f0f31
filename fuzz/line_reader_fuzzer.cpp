// The line reader's text decoding: byte-order marks, invalid UTF-8, UTF-16 of either order,
// carriage return and line feed mixes, at small block sizes, with push-back, positions and seeks.
// The first bytes pick the block size, the encoding given to Open and the moves made.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "quorl/exception.h"
#include "quorl/file_source.h"
#include "quorl/string_reader.h"

namespace {

const std::size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, 64, 4096};
const int kEncodings[] = {quorl::vcFileInterface::kDetect, quorl::vcFileInterface::kAscii,
                          quorl::vcFileInterface::kBinary};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::size_t blockSize = kBlockSizes[in.pick(std::size(kBlockSizes))];
  const int encoding = kEncodings[in.pick(std::size(kEncodings))];
  const std::uint8_t moves = in.byte();
  const std::string path = fuzzing::scratchFile(in.rest(), ".txt");
  try {
    quorl::vcFile file;
    file.Open(quorl::fromUtf8(path), 1, encoding);
    quorl::vcStringReader reader;
    reader.setBlockSize(blockSize);
    reader.Attach(&file);
    std::vector<long long> positions;
    unsigned length = 0;
    int lines = 0;
    bool pushedBack = false;
    bool sought = false;
    while (lines < 100000) {
      const long long position = reader.GetPosition();
      const quorl::wchar* line = reader.GetLine(length);
      if (!line) break;
      ++lines;
      // The text is terminated right after the answered length.
      check(line[length] == 0);
      positions.push_back(position);
      if ((moves & 1) && !pushedBack && lines == 2) {
        reader.PushBack(quorl::WString(line, length));
        pushedBack = true;
      }
      if ((moves & 2) && !sought && lines == 4 && positions.size() > 1) {
        sought = true;
        reader.Seek(positions[(moves >> 2) % positions.size()]);
      }
    }
    check(reader.AtEnd() || lines >= 100000);
  } catch (const quorl::Exception&) {
    // A source that cannot be read: a clean failure.
  }
  return 0;
}
