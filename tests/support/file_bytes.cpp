#include "tests/support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace testsupport {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport
