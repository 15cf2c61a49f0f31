#pragma once
// A test fixture whose persistent caches live under a fresh folder of their own, removed with
// everything in it when the test ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorl/persistent_cache.h"
#include "tests/support/temp_folder.h"

namespace cache_test {

class ScratchCacheRoot : public ::testing::Test {
 protected:
  /// prefix names the folder made in the temporary directory.
  explicit ScratchCacheRoot(const char* prefix) : folder_(prefix), root_(folder_.path()) {}
  void SetUp() override { quorl::vcPersistentCache::SetCacheRoot(root_.string()); }
  void TearDown() override { quorl::vcPersistentCache::SetCacheRoot(""); }

 private:
  testsupport::TempFolder folder_;

 protected:
  std::filesystem::path root_;
};

}  // namespace cache_test
