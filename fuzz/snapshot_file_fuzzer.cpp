// Snapshot files of persistent caches (host caches): either the input bytes as the file itself,
// or a snapshot published from header fields and records taken from the input and then damaged
// at an input-chosen byte; the header is read and the whole file loaded.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz_support.h"
#include "quorl/exception.h"
#include "snapshot_file.h"

namespace {

namespace fs = std::filesystem;

// This process's folder for published snapshots, removed at exit.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("dravelin-fuzz-snapshot-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void load(const std::string& path) {
  quorl::caches::SnapshotHeader header;
  long long fileBytes = 0;
  quorl::caches::readSnapshotHeader(path, header, fileBytes);
  quorl::caches::SnapshotRecords records;
  try {
    quorl::caches::loadSnapshot(path, quorl::W("fuzz"), header, records);
  } catch (const quorl::Exception&) {
    // A damaged snapshot: a clean failure.
    return;
  }
  if (records.ends.size() != header.recordCount) __builtin_trap();
  if (!records.ends.empty() && records.ends.back() != records.bytes.size()) __builtin_trap();
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  if (in.flag()) {
    load(fuzzing::scratchFile(in.rest(), ".snapshot"));
    return 0;
  }
  static Folder folder;
  quorl::caches::SnapshotHeader header;
  header.serializationVersion = in.byte() % 5;
  header.published = in.byte() * 1000.5;
  header.expiration = in.byte() * 3.25;
  header.owner = quorl::fromUtf8(in.text(in.byte() % 16));
  header.cacheId = quorl::fromUtf8(in.text(in.byte() % 16));
  const std::size_t count = in.byte() % 8;
  std::vector<unsigned char> bytes;
  std::vector<std::uint64_t> ends;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string record = in.text(in.byte() % 32);
    bytes.insert(bytes.end(), record.begin(), record.end());
    ends.push_back(bytes.size());
  }
  header.recordCount = count;
  header.recordBytes = bytes.size();
  const std::uint32_t at = in.byte() | in.byte() << 8;
  const std::uint8_t flip = in.byte();
  try {
    quorl::caches::publishSnapshot(folder.path.string(), header, bytes.data(), ends.data(), count, 0644);
  } catch (const quorl::Exception&) {
    return 0;
  }
  const std::string path = (folder.path / quorl::caches::kSnapshotFileName).string();
  load(path);
  if (flip) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const auto length = static_cast<std::uint32_t>(file.tellg());
    if (length == 0) return 0;
    file.seekg(at % length);
    char c = 0;
    file.get(c);
    file.seekp(at % length);
    file.put(static_cast<char>(c ^ flip));
    file.close();
    load(path);
  }
  return 0;
}
