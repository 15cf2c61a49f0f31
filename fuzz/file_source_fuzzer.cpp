// Source files by content: plain, gzip-compressed and zip archives (vcFile), read member by
// member in small pieces, with stream and member seeks, and through the line reader. The first
// byte picks the piece size and the moves.

#include <vector>

#include "fuzz_support.h"
#include "quorl/exception.h"
#include "quorl/file_source.h"
#include "quorl/string_reader.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t choice = in.byte();
  const std::size_t piece = (choice & 1) ? 7 : 4096;
  const std::string path = fuzzing::scratchFile(in.rest(), ".src");
  try {
    quorl::vcFile file;
    file.Open(quorl::fromUtf8(path));
    if (choice & 2) {
      // Through the line reader, the way the readers see a source.
      quorl::vcStringReader reader;
      reader.setBlockSize((choice & 4) ? 3 : 4096);
      reader.Attach(&file);
      for (int lines = 0; lines < 100000 && reader.GetLine(); ++lines) {
      }
      if (file.isZipArchive() && file.zipMemberCount() > 0) {
        reader.Seek(reader.GetPosition());
        reader.GetLine();
      }
      return 0;
    }
    std::vector<unsigned char> buffer(piece);
    long long members = 0;
    do {
      ++members;
      long long total = 0;
      for (int reads = 0; reads < 1000000; ++reads) {
        const std::size_t n = file.read(buffer.data(), buffer.size());
        check(n <= buffer.size());
        if (n == 0) break;
        total += static_cast<long long>(n);
      }
      if ((choice & 8) && total > 0) {
        file.seekStream(total / 2);
        file.read(buffer.data(), buffer.size());
      }
    } while (members < 10000 && file.nextZipMember());
    if (file.isZipArchive() && (choice & 16)) {
      file.seekZipMember(0);
      file.read(buffer.data(), buffer.size());
      file.seekZipMember(file.zipMemberCount() - 1);
      file.read(buffer.data(), buffer.size());
    }
    file.atEnd();
  } catch (const quorl::Exception&) {
    // A corrupt archive or compressed stream: a clean failure.
  }
  return 0;
}
