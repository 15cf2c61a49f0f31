#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct zip;

namespace quorl::sheets {

// Read-only view of a zip file's members. Errors are std::runtime_error naming the file.
class ZipArchive {
 public:
  explicit ZipArchive(const std::string& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // The member's stored name, matched exactly or else ignoring case; empty when absent.
  std::string findMember(const std::string& name) const;
  // Streams a member's bytes in chunks; its checksum is verified once all bytes are read.
  void readMember(const std::string& name, const std::function<void(const char*, std::size_t)>& sink) const;
  // Reads a member to its end only to verify it; throws when it is damaged (bad checksum...).
  void verifyMember(const std::string& name) const;

 private:
  std::string path_;
  zip* archive_ = nullptr;
};

}  // namespace quorl::sheets
