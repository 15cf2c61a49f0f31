#include "tests/support/file_bytes.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string fileBytes(const std::filesystem::path& path) {
  // One read of the whole file: stream iterators take it a byte at a time, which the unoptimised
  // sanitizer builds of the tests make minutes long for files of many megabytes.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace testsupport
