// The runner over damaged input and standard input, as a user runs it: a gzip source cut short
// fails with exit 1 after the records before the cut; Source=- reads a pipe by its content.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "runner_support.h"

namespace {

using testing::HasSubstr;

// Gives each test a fresh folder for its input files, and ways to pack them and to feed them to
// the runner.
class RunnerInputTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is handed to the runner.
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  static std::string gzipped(const std::string& bytes) {
    std::string out(compressBound(bytes.size()) + 64, '\0');
    z_stream zs{};
    // The 16 added to the window bits selects the gzip format, whose 8-byte trailer one of the cut
    // cases removes.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
  }
  // Runs the runner with its standard input coming from a pipe fed by cat.
  static RunResult runFromPipe(const std::string& file, const std::string& args) {
    return runDravelinFromPipe("cat '" + file + "'", args);
  }

  // Must stay declared before dir_, which refers to the path inside it: members are initialised in
  // the order of their declaration.
  testsupport::TempFolder folder_{"runner-input"};
  const std::filesystem::path& dir_ = folder_.path();
};

// A header and then the given number of rows, numbered from 0: table(2) is "a,b\n0,2\n1,2\n".
std::string table(int rows) {
  std::string text = "a,b\n";
  for (int i = 0; i < rows; ++i) text += std::to_string(i) + ",2\n";
  return text;
}

// Counts line ends, so a last line without one would not be counted.
int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(RunnerInputTest, AGzipSourceCutShortFailsAfterTheRecordsBeforeTheCut) {
  // The table is large so that half of its packed form still unpacks to many whole rows.
  const std::string whole = gzipped(table(100000));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The second cut takes off just the gzip trailer, the checksum and the length. All the
  // compressed rows are still there, yet the file must be reported as truncated.
  const Case cases[] = {{"half the file", whole.substr(0, whole.size() / 2)},
                        {"the trailer missing", whole.substr(0, whole.size() - 8)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = write("t.csv.gz", c.bytes);
    RunResult r = runDravelin("run Korvath.DelimitedReader.1 'Source=" + file + "' HasColumnNames=true");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("is truncated"));
    EXPECT_THAT(r.err, HasSubstr("t.csv.gz"));
    // How many records come out before the failure depends on the cut, so only the bounds are
    // checked: at least one, and no more than the table has.
    EXPECT_GT(lineCount(r.out), 0);
    EXPECT_LE(lineCount(r.out), 100000);
  }
  // The uncut file must succeed with every row counted, which shows that the failures above come
  // from the cuts.
  RunResult wholeRun = runDravelin("run Korvath.DelimitedReader.1 'Source=" + write("w.csv.gz", whole) +
                                   "' HasColumnNames=true --count");
  EXPECT_EQ(wholeRun.exitCode, 0);
  EXPECT_EQ(wholeRun.out, "100000\n");
}

TEST_F(RunnerInputTest, StandardInputIsReadByItsContent) {
  const std::string text = table(3);
  // Neither name has an extension, and the runner sees only the pipe, so the gzip packing can be
  // recognised by nothing but the bytes.
  const std::string files[] = {write("plain", text), write("packed", gzipped(text))};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    RunResult r = runFromPipe(file, "run Korvath.DelimitedReader.1 Source=- HasColumnNames=true");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":\"0\",\"b\":\"2\"}\n{\"a\":\"1\",\"b\":\"2\"}\n{\"a\":\"2\",\"b\":\"2\"}\n");
  }
  // The file reader has no extension to go by on standard input: it asks for a default.
  RunResult r = runFromPipe(files[0], "run Korvath.FileReader.1 Source=-");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("DefaultComponent"));
  // With a default component named, the file reader also handles the packed pipe, and
  // HasColumnNames must reach the reader it chooses: the count is 3 and not 4 because the header
  // is no record.
  r = runFromPipe(files[1],
                  "run Korvath.FileReader.1 Source=- 'DefaultComponent=Delimited Text Reader' "
                  "HasColumnNames=true --count");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");
}

}  // namespace
