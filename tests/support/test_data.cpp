/*
 * Both functions build paths from the source folder compiled in as DRAVELIN_SOURCE_DIR and return
 * them without checking that anything exists there.
 */
#include "tests/support/test_data.h"

namespace testsupport {

std::filesystem::path testData(const std::filesystem::path& relative) {
  return std::filesystem::path(DRAVELIN_SOURCE_DIR) / "tests" / "data" / relative;
}

std::filesystem::path sharedTestData(const std::filesystem::path& relative) {
  return std::filesystem::path(DRAVELIN_SOURCE_DIR).parent_path() / "shared" / "testdata" / relative;
}

}  // namespace testsupport
