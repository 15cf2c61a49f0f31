// Replays the committed inputs of one fuzz target (its seed corpus and its regression inputs,
// each a crash, hang or sanitizer report once found and since fixed) through the target's
// fuzzOne: every input must run to the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tests/support/file_bytes.h"

/// The fuzz target whose inputs the binary replays (a file of its own per target).
const char* fuzzTargetName();

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = testsupport::fileBytes(file);
    EXPECT_EQ(fuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

const fs::path kFuzzDir = fs::path(DRAVELIN_SOURCE_DIR) / "fuzz";

}  // namespace

TEST(FuzzReplay, SeedCorpus) {
  const std::vector<fs::path> seeds = inputsIn(kFuzzDir / "corpus" / fuzzTargetName());
  ASSERT_FALSE(seeds.empty()) << "no seeds for " << fuzzTargetName();
  replay(seeds);
}

TEST(FuzzReplay, RegressionInputs) { replay(inputsIn(kFuzzDir / "regressions" / fuzzTargetName())); }

TEST(FuzzReplay, EmptyAndTinyInputs) {
  const std::uint8_t bytes[4] = {0, 1, 0xFF, '\n'};
  for (std::size_t n = 0; n <= sizeof bytes; ++n) EXPECT_EQ(fuzzOne(bytes, n), 0);
}
