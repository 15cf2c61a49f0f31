#pragma once
// A test fixture whose persistent caches live under a fresh folder of their own, removed with
// everything in it when the test ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "quorl/persistent_cache.h"

namespace cache_test {

class ScratchCacheRoot : public ::testing::Test {
 protected:
  /// prefix names the folder made in the temporary directory.
  explicit ScratchCacheRoot(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root_ = pattern;
    quorl::vcPersistentCache::SetCacheRoot(root_.string());
  }
  void TearDown() override {
    quorl::vcPersistentCache::SetCacheRoot("");
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_;

 private:
  std::string prefix_;
};

}  // namespace cache_test
