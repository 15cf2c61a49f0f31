// The runner against recorded runs: each folder of tests/data/runner-golden holds a case,
//   cmd     the runner's arguments, shell words on one line, run from the source tree's root
//   stdout  what it must print on standard output, byte for byte
//   stderr  what it must print on standard error
//   exit    its exit code
// To record a new case, write its cmd and run this test with DRAVELIN_GOLDEN_UPDATE=1: every
// case's stdout, stderr and exit are then written from the run (check the diff before keeping it):
//   DRAVELIN_GOLDEN_UPDATE=1 build/bin/runner_golden_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_data.h"

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path.string();
}

// The run sees none of the settings a developer's shell may hold, and a cache root and home of
// its own, so that the recorded output depends only on the command.
RunResult runCase(const std::string& args, const testsupport::TempFolder& home) {
  const std::string environment =
      "env -u DRAVELIN_THREADS -u DRAVELIN_MAX_VALUE_SIZE -u DRAVELIN_LIBRARY -u DRAVELIN_DATABASE "
      "-u DRAVELIN_REGISTRY HOME='" +
      home.path().string() + "' XDG_CACHE_HOME='" + (home / "cache").string() + "' ";
  return runShell("cd '" + std::string(DRAVELIN_SOURCE_DIR) + "' && " + environment + "'" +
                  DRAVELIN_RUNNER_PATH + "' " + args);
}

TEST(RunnerGolden, EveryRecordedCaseRunsAsRecorded) {
  const fs::path root = testsupport::testData("runner-golden");
  std::vector<fs::path> cases;
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory()) cases.push_back(e.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty()) << root.string();
  const bool update = std::getenv("DRAVELIN_GOLDEN_UPDATE") != nullptr;
  for (const fs::path& dir : cases) {
    SCOPED_TRACE(dir.filename().string());
    const std::string args = trimmed(testsupport::fileBytes(dir / "cmd"));
    ASSERT_FALSE(args.empty()) << "no cmd in " << dir.string();
    const testsupport::TempFolder home("golden");
    const RunResult r = runCase(args, home);
    if (update) {
      writeFile(dir / "stdout", r.out);
      writeFile(dir / "stderr", r.err);
      writeFile(dir / "exit", std::to_string(r.exitCode) + "\n");
      continue;
    }
    EXPECT_EQ(std::to_string(r.exitCode), trimmed(testsupport::fileBytes(dir / "exit")))
        << "dravelin " << args;
    EXPECT_EQ(r.out, testsupport::fileBytes(dir / "stdout")) << "dravelin " << args;
    EXPECT_EQ(r.err, testsupport::fileBytes(dir / "stderr")) << "dravelin " << args;
  }
}

}  // namespace
