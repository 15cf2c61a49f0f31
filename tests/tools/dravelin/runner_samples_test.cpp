// The runner on the bundled samples and shared test files, checked with standard tools where the
// output form is a standard one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runner_support.h"
#include "tests/support/test_data.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the built program on the bundled samples and the shared test files, then judges its exit
// code and what it printed. JSON Lines and csv output is saved to a file and handed to a Python
// command, so that a parser of its own decides whether the form is right. Other cases look for
// substrings or compare a printed record count. The paths built here stand unquoted in shell
// commands, so they must hold no spaces or other characters the shell acts on.
const std::string kSource = DRAVELIN_SOURCE_DIR;
const std::string kSamples = kSource + "/examples/data";
const std::string kShared = testsupport::sharedTestData().string();

int lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Writes text to a file of the test binary's own folder and answers the path.
std::string saved(const std::string& name, const std::string& text) {
  // Static, so the folder is made on the first call and lives until the program ends, and the
  // answered path outlasts this function. A name used again means the same path.
  static const testsupport::TempFolder folder("runner-samples");
  return folder.write(name, text);
}

TEST(RunnerOnSamples, JsonLinesParseWithPython) {
  RunResult r = runDravelin("run Korvath.FileReader.1 Source=" + kSamples +
                            "/compounds.csv HasColumnNames=true TitleLines=1");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Five records give five lines because the line break inside a Notes value is written as a
  // backslash and an n, which adds no line.
  EXPECT_EQ(lines(r.out), 5);
  std::string file = saved("out.jsonl", r.out);
  EXPECT_EQ(std::system(("python3 -m json.tool --json-lines " + file + " >/dev/null").c_str()), 0);
  EXPECT_THAT(r.out, HasSubstr("\"Notes\":\"line one\\nline two\""));
  std::remove(file.c_str());
}

TEST(RunnerOnSamples, CsvParsesWithPythonsCsvModule) {
  RunResult r = runDravelin("run Korvath.DelimitedReader.1 Source=" + kSamples +
                            "/compounds.csv HasColumnNames=true TitleLines=1 --format csv");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string file = saved("out.csv", r.out);
  // Row 0 holds the names, so five records make six rows and rows[4] is the fourth record. Its
  // last value must come back with a real line break: the doubled backslash here reaches Python as
  // an escape for one.
  std::string check =
      "python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=''))); "
      "assert rows[0]==['Name','Formula','Weight','Activity','Notes'], rows[0]; "
      "assert len(rows)==6; assert rows[4][4]=='line one\\nline two', rows[4]\" " +
      file;
  EXPECT_EQ(std::system(check.c_str()), 0);
  std::remove(file.c_str());
}

TEST(RunnerOnSamples, CountPrintsOnlyTheNumberOfRecords) {
  RunResult r = runDravelin("run Korvath.TextReader.1 Source=" + kSamples + "/notes.txt --count");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "6\n");
}

TEST(RunnerOnSamples, FailuresNameTheFileAndExitWithOne) {
  const std::pair<std::string, const char*> cases[] = {
      {"run Korvath.TextReader.1 Source=/nonexistent/notes.txt", "/nonexistent/notes.txt"},
      {"run Korvath.TextReader.1 Source=" + kSamples + "/notes.txt DelimitUsing=Sideways", "DelimitUsing"},
      {"run Korvath.DelimitedReader.1 Source=" + kSamples + "/compounds.csv Delimiter=pipes",
       "Invalid delimiter code"},
  };
  for (auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    // The message ends at the user's words; --verbose adds every handler the failure passed.
    RunResult r = runDravelin(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(message));
    EXPECT_THAT(r.err, Not(HasSubstr("exception caught")));
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(r.err.rfind("dravelin: error: ", 0), 0u) << r.err;
    RunResult verbose = runDravelin("--verbose " + args);
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_THAT(verbose.err, HasSubstr(message));
    EXPECT_THAT(verbose.err, HasSubstr("Dravelin exception caught"));
  }
}

TEST(RunnerOnSamples, SharedFilesReadThroughTheFileReaderByExtension) {
  SKIP_WITHOUT_FOLDER(kShared);
  const std::pair<std::string, int> cases[] = {
      {kShared + "/xpt/sasxport/cars.xpt", 26},
      {kShared + "/xpt/sasxport/Alfalfa.xpt", 40},
      {kShared + "/csv-spectrum/csvs/simple.csv", 1},
  };
  for (auto& [file, records] : cases) {
    SCOPED_TRACE(file);
    // Only the csv file needs to be told that its first line holds names; otherwise that line
    // would count as a record. Transport files carry their variable names in their headers.
    std::string extra = file.find(".csv") != std::string::npos ? " HasColumnNames=true" : "";
    RunResult r = runDravelin("run Korvath.FileReader.1 Source=" + file + extra + " --count");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(records) + "\n");
  }
}

TEST(RunnerOnSamples, DefinitionsRunByNameWithTheirDefaults) {
  // The inner quotes are for the shell: they keep the several words of the name together as one
  // argument.
  RunResult r = runDravelin("run \"Delimited Text Reader\" Source=" + kSamples +
                            "/compounds.csv HasColumnNames=true TitleLines=1 --count");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "5\n");
  r = runDravelin("help \"File Reader\"");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("UseSourceExtension"));
  r = runDravelin("components");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Korvath.XPTReader.1"));
}

TEST(RunnerOnSamples, APipelineStoresAndReplaysACache) {
  // The two runs are separate processes that share nothing but this folder, so it has to outlive
  // both. The second finds the records by root and CacheID alone.
  const testsupport::TempFolder caches("runner-cache");
  const std::string root = caches.path().string();
  RunResult w = runDravelin("--cache-root " + root + " run Korvath.DelimitedReader.1 Source=" + kSamples +
                            "/compounds.csv HasColumnNames=true TitleLines=1 --then Korvath.DataCacheIO.1 "
                            "Mode=Writer CacheID=compounds --count");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  RunResult r = runDravelin("--cache-root " + root + " run Korvath.DataCacheIO.1 CacheID=compounds");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), 5);
  EXPECT_THAT(r.out, HasSubstr("\"Name\":\"Aspirin\""));
}

}  // namespace
