#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorl::sheets {

// Read-only OLE2 compound file (the container of legacy .xls workbooks and of encrypted Office
// documents): its sector tables and directory, giving access to named streams.
class CompoundFile {
 public:
  // Throws std::runtime_error naming the file when it is not a readable compound file.
  explicit CompoundFile(const std::string& path);

  static bool hasSignature(const std::vector<std::uint8_t>& leadingBytes);

  // Whether a stream of that name (compared ignoring ASCII case) exists anywhere in the file.
  bool hasStream(const std::string& name) const;
  // The stream's bytes; throws when it is absent or its sector chain is broken.
  std::vector<std::uint8_t> readStream(const std::string& name) const;

 private:
  struct Entry {
    std::string name;  // UTF-8
    int type = 0;      // 1 storage, 2 stream, 5 root
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };

  std::vector<std::uint8_t> readChain(std::uint32_t start, std::uint64_t size, bool mini) const;
  const std::uint8_t* sector(std::uint32_t index) const;
  const Entry* find(const std::string& name) const;
  [[noreturn]] void fail(const std::string& reason) const;

  std::string path_;
  std::vector<std::uint8_t> bytes_;
  std::size_t sectorSize_ = 512;
  std::size_t miniSectorSize_ = 64;
  std::uint32_t miniCutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> miniFat_;
  std::vector<std::uint8_t> miniStream_;
  std::vector<Entry> entries_;
};

}  // namespace quorl::sheets
