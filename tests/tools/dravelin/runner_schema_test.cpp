// `dravelin schema`: what a transport file's headers state, a delimited source's head and dialect,
// a workbook's sheets, and the first record's columns for a reader that declares nothing.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <string>

#include "runner_support.h"
#include "tests/host/components/excelreader/support/workbook_fixture.h"
#include "tests/readers/xpt/xpt_file_builder.h"

namespace {

using xpt::testing::BuiltVariable;
using xpt::testing::characterVariable;
using xpt::testing::numericVariable;
using xpt::testing::XptFileBuilder;

// Runs the `schema` command on small inputs and compares the JSON it prints, mostly byte for byte.
// A test usually writes its input to a temporary folder, passes the path in single quotes and
// builds the expected text around the same path, because the output names its source. The folder
// object must therefore live until the run is over. This helper writes in binary mode, so line
// ends stay as given, and its stream is a temporary that closes at the end of the statement,
// before the program opens the file. The last test counts records instead, to compare a lenient
// with a strict run.
std::string write(const testsupport::TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = (folder / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(RunnerSchemaTest, TransportMembersAndTheirVariables) {
  BuiltVariable age = numericVariable("AGE", 4);
  // The quotes inside the label are there to be escaped in the JSON; the expected text below has a
  // backslash before each.
  age.label = "Age at \"entry\"";
  XptFileBuilder file;
  file.library().member("FIRST", {characterVariable("NAME", 6), age, numericVariable("WHEN", 8, "DATE")});
  // Values follow the variables in order and width: 6 bytes for NAME, 4 for AGE and 8 for WHEN, 18
  // in all.
  file.observation(
      {XptFileBuilder::text("ann", 6), XptFileBuilder::numeric(30, 4), XptFileBuilder::numeric(1)});
  // A transport file is laid out in 80-byte records, so the 18 bytes of the observation are filled
  // up before the next member's header can start.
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
  // Matching at position 0 pins the first table whole, and the trailing piece shows that it is
  // closed and another one follows. The second table is checked by its name only.
  EXPECT_EQ(r.out.rfind("{\"tables\":[" + table1 + columns1 + ",{\"source\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"name\":\"SECOND\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
}

TEST(RunnerSchemaTest, Version8LongNamesAndLabels) {
  const std::string path =
      std::string(DRAVELIN_SOURCE_DIR) + "/../shared/testdata/xpt/pyreadstat/dates_xpt_v8.xpt";
  // This file is not made by the test, so a tree without the shared data skips the test and does
  // not fail it.
  if (!std::ifstream(path)) GTEST_SKIP() << "no shared data";
  const RunResult r = runDravelin("schema '" + path + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The name has 12 characters and the label looked for next has 68. Version 5 files allow 8 and
  // 40, so finding both uncut shows that the longer fields of version 8 were read.
  EXPECT_NE(r.out.find("\"name\":\"string_dates\",\"type\":\"text\",\"length\":10"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"label\":\"this variable counts the number of seconds since 1960-01-01T00:00:00\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"transport version\":\"8\""), std::string::npos);
}

TEST(RunnerSchemaTest, OtherReadersGiveTheirFirstRecordsColumns) {
  const testsupport::TempFolder folder("runner-schema");
  const std::string path = write(folder, "plain.txt", "first line\nsecond line\n");
  const RunResult r = runDravelin("schema '" + path + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The column is known only from reading a record, and the details say so. The second line of the
  // file leaves no trace in the output.
  EXPECT_EQ(r.out,
            "{\"tables\":[{\"source\":\"" + path +
                "\",\"details\":{\"from\":\"the first record\"},\"columns\":[{\"name\":\"Text\",\"type\":"
                "\"text\"}]}]}\n");

  // A call without its operand exits with 2, unlike a run that fails on its input, which exits
  // with 1.
  const RunResult missing = runDravelin("schema");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("'schema' needs a FILE or a COMPONENT"), std::string::npos) << missing.err;
}

// The columns as text, each named.
std::string textColumns(std::initializer_list<const char*> names) {
  // A comma goes before each entry but the first, which is recognised by the bracket still being
  // the last character. No names give an empty array. Names are pasted in as they are, so they
  // must need no JSON escaping.
  std::string out = "\"columns\":[";
  for (const char* name : names)
    out += std::string(out.back() == '[' ? "" : ",") + "{\"name\":\"" + name + "\",\"type\":\"text\"}";
  return out + "]";
}

TEST(RunnerSchemaTest, DelimitedSourcesDeclareTheirColumnsAndDialect) {
  struct Case {
    const char* what;
    const char* content;
    const char* params;
    std::string details;  // the details object's members
    std::string columns;
  };
  // The raw strings hold the JSON as printed, backslashes included. In the headerless case the
  // first line, 1;x;y, has three values and so gives three columns, though the next line has two.
  // With two header lines the names are joined downwards: a over x becomes a_x. The member for
  // preamble lines is expected only where the delimiter was sniffed.
  const Case cases[] = {
      {"header", "id,name\n1,ann\n", "HasColumnNames=true",
       R"("delimiter":",","quote":"\"","escape":"none","header lines":"1","sniffed":"no")",
       textColumns({"id", "name"})},
      {"headerless: numbered from the first data line", "1;x;y\n2;z\n", "Delimiter=Semicolon",
       R"("delimiter":";","quote":"\"","escape":"none","header lines":"0","sniffed":"no")",
       textColumns({"Column1", "Column2", "Column3"})},
      {"sniffed pipes after two preamble lines",
       "Exported by the billing tool\nRun: 2024-05-01\nid|name|age\n1|ann|30\n2|bob|41\n3|cy|52\n",
       "Delimiter=Sniff",
       R"("delimiter":"|","quote":"\"","escape":"none","header lines":"1","sniffed":"yes","preamble lines":"2")",
       textColumns({"id", "name", "age"})},
      {"sniffed without a header", "1\t2\n3\t4\n5\t6\n", "Delimiter=Sniff",
       R"("delimiter":"\t","quote":"\"","escape":"none","header lines":"0","sniffed":"yes","preamble lines":"0")",
       textColumns({"Column1", "Column2"})},
      {"two header lines, no quoting", "a,b\nx,y\n1,2\n",
       "HasColumnNames=true HeaderLines=2 QuoteCharacter=None",
       R"("delimiter":",","quote":"none","escape":"none","header lines":"2","sniffed":"no")",
       textColumns({"a_x", "b_y"})},
      {"a delimiter of several characters and an escape", "a, b\n1, 2\n",
       "HasColumnNames=true 'Delimiter=, ' 'EscapeCharacter=\\'",
       R"("delimiter":", ","quote":"\"","escape":"\\","header lines":"1","sniffed":"no")",
       textColumns({"a", "b"})},
      {"a header only", "id,name\n", "HasColumnNames=true",
       R"("delimiter":",","quote":"\"","escape":"none","header lines":"1","sniffed":"no")",
       textColumns({"id", "name"})},
      // Only the head is read: a broken line further on does not fail the schema.
      {"a fault after the first data line", "a,b\n1,2\n\"3,4\n5,6\n", "HasColumnNames=true",
       R"("delimiter":",","quote":"\"","escape":"none","header lines":"1","sniffed":"no")",
       textColumns({"a", "b"})},
  };
  const testsupport::TempFolder folder("runner-schema");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file; opening it for writing drops the content of the case
    // before.
    const std::string path = write(folder, "data.csv", c.content);
    const RunResult r = runDravelin("schema '" + path + "' " + c.params);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole output is compared, so an added member, a changed order or a second table would
    // fail the case.
    EXPECT_EQ(r.out, "{\"tables\":[{\"source\":\"" + path + "\",\"details\":{" + c.details + "}," +
                         c.columns + "}]}\n");
  }
}

TEST(RunnerSchemaTest, EverySourceAndZipMemberIsATableOfItsOwn) {
  const testsupport::TempFolder folder("runner-schema");
  const std::string comma = write(folder, "comma.csv", "id,name\n1,ann\n2,bob\n");
  const std::string pipes = write(folder, "pipes.csv", "note\nk|v\n1|2\n3|4\n5|6\n");
  // A record limit does not cut the schema short.
  const RunResult r = runDravelin("schema Korvath.DelimitedReader.1 'Source=" + comma + "," + pipes +
                                  "' Delimiter=Sniff Maximum=1");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The part of the details that both sources share. Delimiter and preamble lines differ, so they
  // are put around it: comma.csv starts with its header and has 0 preamble lines, while the line
  // `note` in pipes.csv counts as 1.
  const std::string sniffed = R"("quote":"\"","escape":"none","header lines":"1","sniffed":"yes")";
  EXPECT_EQ(r.out, "{\"tables\":[{\"source\":\"" + comma + "\",\"details\":{\"delimiter\":\",\"," + sniffed +
                       ",\"preamble lines\":\"0\"}," + textColumns({"id", "name"}) + "},{\"source\":\"" +
                       pipes + "\",\"details\":{\"delimiter\":\"|\"," + sniffed +
                       ",\"preamble lines\":\"1\"}," + textColumns({"k", "v"}) + "}]}\n");

  const std::string archive = (folder / "two.zip").string();
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  // libzip does not copy these buffers and reads them only in zip_close, so both strings must stay
  // alive and unchanged until then. The final 0 given to zip_source_buffer keeps it from freeing
  // them.
  const std::string first = "a,b\n1,2\n3,4\n", second = "c,d\n5,6\n";
  zip_file_add(zip, "first.csv", zip_source_buffer(zip, first.data(), first.size(), 0), 0);
  zip_file_add(zip, "second.csv", zip_source_buffer(zip, second.data(), second.size(), 0), 0);
  // The archive is written to disk here, so the program can be run on it only after this call has
  // succeeded.
  ASSERT_EQ(zip_close(zip), 0);
  const RunResult members = runDravelin("schema '" + archive + "' HasColumnNames=true");
  ASSERT_EQ(members.exitCode, 0) << members.err;
  const std::string given =
      R"("delimiter":",","quote":"\"","escape":"none","header lines":"1","sniffed":"no")";
  // The source of a member is the archive's path, a slash and the member's name, and the name is
  // also given alone. Tables come in the order the members were added.
  EXPECT_EQ(members.out, "{\"tables\":[{\"source\":\"" + archive +
                             "/first.csv\",\"name\":\"first.csv\",\"details\":{" + given + "}," +
                             textColumns({"a", "b"}) + "},{\"source\":\"" + archive +
                             "/second.csv\",\"name\":\"second.csv\",\"details\":{" + given + "}," +
                             textColumns({"c", "d"}) + "}]}\n");
}

TEST(RunnerSchemaTest, WorkbookSheetsWithTheirHeaderNames) {
  const testsupport::TempFolder folder("runner-schema");
  const std::string book = (folder / "book.xlsx").string();
  // The second row of the sales sheet is one value short, yet three columns are expected because
  // the header decides. The last sheet has no rows and so no columns.
  sheetfixture::writeWorkbook(book, {{"People", {{"id", "name"}, {"1", "ann"}}},
                                     {"Sales, 2024", {{"region", "total", "note"}, {"north", "10"}}},
                                     {"Empty", {}}});
  // The number is the sheet's place in the workbook, not its place in the output: asking for
  // `Empty,1` prints sheet 3 first and sheet 1 after it.
  const auto sheet = [&](const char* name, const char* number, const std::string& columns) {
    return "{\"source\":\"" + book + "\",\"name\":\"" + name + "\",\"details\":{\"sheet\":\"" + number +
           "\"}," + columns + "}";
  };
  struct Case {
    const char* params;
    std::string tables;
  };
  // Sheets takes numbers and names mixed and keeps the order asked for. The first row is taken as
  // names unless HasColumnNames=false is given, which leads to numbered columns.
  const Case cases[] = {
      {"", sheet("People", "1", textColumns({"id", "name"})) + "," +
               sheet("Sales, 2024", "2", textColumns({"region", "total", "note"})) + "," +
               sheet("Empty", "3", "\"columns\":[]")},
      {"Sheets=2", sheet("Sales, 2024", "2", textColumns({"region", "total", "note"}))},
      {"Sheets=Empty,1",
       sheet("Empty", "3", "\"columns\":[]") + "," + sheet("People", "1", textColumns({"id", "name"}))},
      {"HasColumnNames=false Sheets=People", sheet("People", "1", textColumns({"Column1", "Column2"}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const RunResult r = runDravelin("schema '" + book + "' " + c.params);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"tables\":[" + c.tables + "]}\n");
  }
  // An unknown sheet must leave stdout empty, so that no reader takes half a schema for a whole
  // one. The message lists the sheets there are.
  const RunResult unknown = runDravelin("schema '" + book + "' Sheets=Costs");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("its sheets are 1 \"People\", 2 \"Sales, 2024\", 3 \"Empty\""),
            std::string::npos)
      << unknown.err;
}

TEST(RunnerSchemaTest, StrictMakesATransportWarningAFailure) {
  XptFileBuilder file;
  // The reserved name is the only thing wrong with this file: the record itself can be read, so
  // the lenient run still counts 1.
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
  // The same finding is expected under both settings. Strict changes its prefix from warning to
  // error and the exit code from 0 to 1.
  const RunResult strict = runDravelin("--no-progress --strict --count '" + path + "'");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("dravelin: error: " + path +
                            ": member M, variable 1 (_ERROR_): the name is a reserved"),
            std::string::npos)
      << strict.err;
}

}  // namespace
