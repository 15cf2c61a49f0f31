#pragma once
// Where the tests find their input files: the small fixtures of the repository (tests/data/), and
// the corpus of real files laid beside the clone (../shared/testdata), which may be absent.

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

/// tests/data/relative in the source tree.
std::filesystem::path testData(const std::filesystem::path& relative = {});
/// ../shared/testdata/relative beside the source tree.
std::filesystem::path sharedTestData(const std::filesystem::path& relative = {});

}  // namespace testsupport

/// Skips the test, naming the folder, when the corpus folder `folder` (a path) is absent.
#define SKIP_WITHOUT_FOLDER(folder)                                                 \
  do {                                                                              \
    const std::filesystem::path skip_folder_ = (folder);                            \
    if (!std::filesystem::is_directory(skip_folder_))                               \
      GTEST_SKIP() << "test data folder " << skip_folder_.string() << " is absent"; \
  } while (0)
