#pragma once
// Test fixtures for source reading: a temporary directory and files written into it at test
// time, plain, gzip-compressed (zlib) or as zip archives (libzip).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quorl/base_string.h"
#include "tests/support/temp_folder.h"

namespace iotest {

/// A fresh directory that is removed with everything in it when the object goes.
class TempDir {
 public:
  const std::filesystem::path& path() const { return path_; }
  /// The full path of a name inside the directory.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& bytes) const;
  std::string writeGzip(const std::string& name, const std::string& bytes) const;
  /// Members in order: (name, bytes); stored uncompressed when store is set.
  std::string writeZip(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& members,
                       bool store = false) const;

 private:
  testsupport::TempFolder folder_{"io"};
  std::filesystem::path path_ = folder_.path();
};

quorl::WString wide(const std::string& utf8);
std::string narrow(const quorl::WString& w);

}  // namespace iotest
