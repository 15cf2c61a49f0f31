// `dravelin schema`: what a transport file's headers state, and the first record's columns for a
// reader that declares nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runner_support.h"
#include "tests/readers/xpt/xpt_file_builder.h"

namespace {

using xpt::testing::BuiltVariable;
using xpt::testing::characterVariable;
using xpt::testing::numericVariable;
using xpt::testing::XptFileBuilder;

std::string write(const testsupport::TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = (folder / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(RunnerSchemaTest, TransportMembersAndTheirVariables) {
  BuiltVariable age = numericVariable("AGE", 4);
  age.label = "Age at \"entry\"";
  XptFileBuilder file;
  file.library().member("FIRST", {characterVariable("NAME", 6), age, numericVariable("WHEN", 8, "DATE")});
  file.observation(
      {XptFileBuilder::text("ann", 6), XptFileBuilder::numeric(30, 4), XptFileBuilder::numeric(1)});
  file.padToRecord().member("SECOND", {numericVariable("X")});
  const testsupport::TempFolder folder("runner-schema");
  const std::string path = write(folder, "two.xpt", file.bytes());

  const RunResult r = runDravelin("schema '" + path + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string table1 =
      "{\"source\":\"" + path +
      "\",\"name\":\"FIRST\",\"label\":\"label of FIRST\",\"created\":\"01JAN24:00:00:00\","
      "\"modified\":\"01JAN24:00:00:00\",\"details\":{\"transport version\":\"5\",\"member\":"
      "\"1\",\"writer version\":\"9.4\",\"operating system\":\"X64_10PR\"},";
  const std::string columns1 =
      "\"columns\":[{\"name\":\"NAME\",\"type\":\"text\",\"length\":6},{\"name\":\"AGE\",\"type\":\"number\","
      "\"length\":4,\"label\":\"Age at "
      "\\\"entry\\\"\"},{\"name\":\"WHEN\",\"type\":\"date-time\",\"length\":8,"
      "\"format\":\"DATE\"}]}";
  EXPECT_EQ(r.out.rfind("{\"tables\":[" + table1 + columns1 + ",{\"source\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"name\":\"SECOND\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
}

TEST(RunnerSchemaTest, Version8LongNamesAndLabels) {
  const std::string path =
      std::string(DRAVELIN_SOURCE_DIR) + "/../shared/testdata/xpt/pyreadstat/dates_xpt_v8.xpt";
  if (!std::ifstream(path)) GTEST_SKIP() << "no shared data";
  const RunResult r = runDravelin("schema '" + path + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\":\"string_dates\",\"type\":\"text\",\"length\":10"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"label\":\"this variable counts the number of seconds since 1960-01-01T00:00:00\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"transport version\":\"8\""), std::string::npos);
}

TEST(RunnerSchemaTest, OtherReadersGiveTheirFirstRecordsColumns) {
  const testsupport::TempFolder folder("runner-schema");
  const std::string path = write(folder, "plain.csv", "id,name\n1,ann\n2,bob\n");
  const RunResult r = runDravelin("schema '" + path + "' HasColumnNames=true");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"tables\":[{\"source\":\"" + path +
                "\",\"details\":{\"from\":\"the first record\"},\"columns\":[{\"name\":\"id\",\"type\":"
                "\"text\"},{\"name\":\"name\",\"type\":\"text\"}]}]}\n");

  const RunResult missing = runDravelin("schema");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("'schema' needs a FILE or a COMPONENT"), std::string::npos) << missing.err;
}

TEST(RunnerSchemaTest, StrictMakesATransportWarningAFailure) {
  XptFileBuilder file;
  file.library().member("M", {numericVariable("_ERROR_")});
  file.observation({XptFileBuilder::numeric(1)}).padToRecord();
  const testsupport::TempFolder folder("runner-schema");
  const std::string path = write(folder, "reserved.xpt", file.bytes());
  const RunResult lenient = runDravelin("--no-progress --count '" + path + "'");
  EXPECT_EQ(lenient.exitCode, 0);
  EXPECT_EQ(lenient.out, "1\n");
  EXPECT_NE(
      lenient.err.find("warning: " + path + ": member M, variable 1 (_ERROR_): the name is a reserved name"),
      std::string::npos)
      << lenient.err;
  const RunResult strict = runDravelin("--no-progress --strict --count '" + path + "'");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("dravelin: error: " + path +
                            ": member M, variable 1 (_ERROR_): the name is a reserved"),
            std::string::npos)
      << strict.err;
}

}  // namespace
