// The runner end to end with worker threads: inputs of several read-ahead chunks give the same
// output with --threads 4 as with --threads 1 (also run under ThreadSanitizer, whose reports make
// the runner exit with a failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runner_support.h"

namespace {

// A delimited file of several 512 KiB chunks, with quoted values that hold commas, quotes and line
// breaks, so that chunk edges fall inside quoted values too.
std::string delimitedInput() {
  std::string s = "id,name,note\n";
  for (int i = 0; i < 60000; ++i) {
    s += std::to_string(i) + ",item " + std::to_string(i % 97) + ",";
    if (i % 7 == 0)
      s += "\"a note, with \"\"quotes\"\"\nand a second line\"\n";
    else
      s += "plain " + std::to_string(i * 31 % 1009) + "\n";
  }
  return s;
}

std::string textInput() {
  std::string s;
  for (int i = 0; i < 80000; ++i) s += "line " + std::to_string(i) + (i % 5 ? " of the text\n" : "\r\n");
  return s;
}

std::string xmlInput() {
  std::string s = "<?xml version=\"1.0\"?>\n<items>\n";
  for (int i = 0; i < 40000; ++i)
    s += "  <item><id>" + std::to_string(i) + "</id><name>name &amp; " + std::to_string(i % 13) +
         "</name></item>\n";
  return s + "</items>\n";
}

TEST(RunnerThreads, WorkerThreadsGiveTheOutputOfOneThread) {
  const testsupport::TempFolder folder("runner-threads");
  const struct {
    const char* name;
    std::string file, args;
  } cases[] = {
      {"delimited", folder.write("big.csv", delimitedInput()), "HasColumnNames=true"},
      {"text", folder.write("big.txt", textInput()), ""},
      {"xml", folder.write("big.xml", xmlInput()), "'XML Repeat Tag=item'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string args = "'" + c.file + "' " + c.args + " --format csv";
    const RunResult one = runDravelin("--threads 1 " + args);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_GT(std::count(one.out.begin(), one.out.end(), '\n'), 30000);
    const RunResult four = runDravelin("--threads 4 " + args);
    EXPECT_EQ(four.exitCode, 0) << four.err;
    EXPECT_EQ(four.err, "");
    EXPECT_TRUE(four.out == one.out) << "the outputs differ";
  }
}

}  // namespace
