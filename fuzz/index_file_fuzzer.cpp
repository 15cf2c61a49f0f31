// Join index files (host caches): either the input bytes as the file itself, or tables taken
// from the input and written with storeIndexFile (so that the checksum holds and the table checks
// are reached). A loaded index is then used: every key looked up and its chain collected, and a
// key that is not there looked up.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "index_file.h"

namespace {

using quorl::caches::IndexHash;

// Items of an array: a count byte, then the items' bytes (zeros once the input is used up).
template <class T>
void takeArray(fuzzing::Input& in, std::vector<T>& out) {
  out.resize(in.byte());
  for (T& item : out) {
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char& b : bytes) b = in.byte();
    std::memcpy(&item, bytes, sizeof(T));
  }
}

void useIndex(const IndexHash& hash) {
  std::vector<long long> positions;
  for (std::uint32_t i = 0; i < hash.entries.size(); ++i) {
    const IndexHash::Entry& e = hash.entries[i];
    hash.find(hash.arena.data() + e.keyOffset, e.keyLength);
    hash.collect(i, positions);
  }
  const quorl::wchar missing[] = {0x1234, 0x5678, 0x9ABC};
  hash.find(missing, 3);
  hash.find(missing, 0);
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const bool raw = in.flag();
  const std::string identity = "fuzz identity";
  std::string path;
  if (raw) {
    path = fuzzing::scratchFile(in.rest(), ".idx");
  } else {
    IndexHash tables;
    takeArray(in, tables.entries);
    takeArray(in, tables.arena);
    takeArray(in, tables.positions);
    takeArray(in, tables.next);
    takeArray(in, tables.slots);
    path = fuzzing::scratchFile("", ".idx");
    if (!quorl::caches::storeIndexFile(path, identity, tables)) return 0;
  }
  IndexHash hash;
  std::string problem;
  if (quorl::caches::loadIndexFile(path, identity, hash, problem, 1) ==
      quorl::caches::IndexFileState::kLoaded)
    useIndex(hash);
  return 0;
}
