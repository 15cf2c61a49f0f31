// The runner driven through its command line: exit codes, stdout for data, stderr for messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "runner_support.h"

using ::testing::HasSubstr;

namespace {

// Drives the program through the shell and checks the contract a script relies on: 0 for success,
// 1 for a failed run, 2 for a bad call and 3 for a library that is missing. The registration tests
// name their own store with --registry. The last test installs the build into a temporary prefix
// and runs that copy, calling the shell directly so that it can unset variables first. The helper
// counts newline characters, so a last line without one is not counted.
int lineCount(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(Runner, ClassesListsTheElevenRowsInOrder) {
  RunResult r = runDravelin("classes");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lineCount(r.out), 11);
  EXPECT_EQ(r.out.rfind(
                "Korvath.DelimitedReader.1\tA component for reading tab or comma delimited text files.\n", 0),
            0u);
  EXPECT_THAT(r.out, HasSubstr("Korvath.XPTReader.1\tThe SAS XPT format reader\n"));
}

TEST(Runner, BadCallsExitWithUsageErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"run Korvath.Nope.1", "Korvath.DelimitedReader.1"},  // names the identifiers that exist
      {"run Korvath.TextReader.1 Source=a Source=b", "given twice"},
      // In any case of the letters: the later one would silently win.
      {"run Korvath.DelimitedReader.1 Source=a HasColumnNames=true hascolumnnames=false",
       "parameter 'hascolumnnames' is given twice"},
      {"run Korvath.TextReader.1 Source", "NAME=VALUE"},
      {"frobnicate", "unknown command"},
  };
  for (auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    RunResult r = runDravelin(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(message));
    // Bad calls must print nothing on stdout, where a program further down a pipe would take it
    // for data.
    EXPECT_EQ(r.out, "");
  }
}

TEST(Runner, AMissingLibraryIsReported) {
  RunResult r = runDravelin("--library /nonexistent/KexBaseSources.so classes");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_THAT(r.err, HasSubstr("/nonexistent/KexBaseSources.so"));
}

TEST(Runner, RegistrationThatCannotBeWrittenSaysWhy) {
  // No folder can be created under /proc, not even by root, so the write fails whichever user runs
  // the tests.
  RunResult r = runDravelin("--registry /proc/no-such-dir/registry.tsv register");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("0x80004005"));
  EXPECT_THAT(r.err, HasSubstr("/proc/no-such-dir"));
}

TEST(Runner, RegisterAndUnregisterUseTheGivenStore) {
  const testsupport::TempFolder folder("runner-registry");
  const std::string store = (folder / "registry.tsv").string();
  RunResult r = runDravelin("--registry " + store + " register");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lineCount(testsupport::fileBytes(store)), 12);  // a comment line and eleven rows
  r = runDravelin("--registry " + store + " unregister");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Unregistering takes out the eleven rows and leaves the file with its comment line: 12 - 11 =
  // 1.
  EXPECT_EQ(lineCount(testsupport::fileBytes(store)), 1);
}

}  // namespace

TEST(Runner, AnInstalledRunnerFindsItsLibraryAndDatabase) {
  if (std::system("cmake --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is not on the PATH";
  const testsupport::TempFolder folder("install");
  const std::string prefix = folder.path().string();
  const std::string install =
      std::string("cmake --install '") + DRAVELIN_BINARY_DIR + "' --prefix '" + prefix + "' >/dev/null";
  // The checks below need the installed files, so a failed install ends the test here.
  ASSERT_EQ(std::system(install.c_str()), 0);
  // Run from the prefix with no hint of the build or source tree.
  const std::string runner = "env -u DRAVELIN_DATABASE -u DRAVELIN_LIBRARY '" + prefix + "/bin/dravelin' ";
  // Both runs write to this one file and the second replaces the first, so each output must be
  // read before the next run.
  const std::string out = prefix + "/out";
  EXPECT_EQ(std::system((runner + "help 'File Reader' >'" + out + "' 2>&1").c_str()), 0)
      << testsupport::fileBytes(out);
  EXPECT_THAT(testsupport::fileBytes(out), HasSubstr("UseSourceExtension"));
  EXPECT_EQ(std::system((runner + "classes >'" + out + "' 2>&1").c_str()), 0) << testsupport::fileBytes(out);
  EXPECT_EQ(lineCount(testsupport::fileBytes(out)), 11);
}
