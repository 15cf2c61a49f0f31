// The runner's output forms on records of every kind, read back with Python's csv and json
// modules: XML records and molecules (values in the data object), a workbook of three sheets and a
// transport file of three members (records of different shapes), special missing values, and an
// empty value. Also output that cannot be written, --output, and the run loop's last record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runner_support.h"
#include "tests/readers/xpt/xpt_file_builder.h"
#include "workbook_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using xpt::testing::XptFileBuilder;

namespace {

// Most tests write a small input, run the runner on it and check the output, either directly or
// through a Python script. Everything they write goes to the test's own folder, so a name such as
// out.csv can be used by several tests without a clash.
class RunnerForms : public ::testing::Test {
 protected:
  // Replaces a file of the same name, which some tests use to put an earlier state back. It makes
  // no parent folders, so the name has to be a plain one.
  std::string file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Runs the Python check with the output saved as out.<form>; true when every assertion held.
  bool python(const std::string& output, const std::string& form, const std::string& check) {
    // The file and check.py are overwritten by each call, so after a failure the folder holds the
    // last check made. The script opens the output with newline='' so that Python passes line ends
    // on as the runner wrote them.
    const std::string out = file("out." + form, output);
    const std::string script = file("check.py",
                                    "import csv, json, sys\n"
                                    "text = open(sys.argv[1], encoding='utf-8', newline='').read()\n" +
                                        check + "\n");
    // A failed assert or any other exception makes Python exit with a code other than 0. The
    // expression after the comma in an assert is printed in its traceback, which is how the rows
    // get into the test log.
    return std::system(("python3 '" + script + "' '" + out + "'").c_str()) == 0;
  }
  RunResult run(const std::string& args) { return runDravelin("--no-progress " + args); }

  // Has to be declared before dir_, which is bound to its path during initialisation.
  testsupport::TempFolder folder_{"runnerforms"};
  const fs::path& dir_ = folder_.path();
};

// A transport file of three members with different variables; the second holds the special
// missing values .A and ._ beside a plain missing value.
std::string threeMembers() {
  // The builder appends bytes in the order of the calls: a member with its variables, its
  // observations, then the padding that has to come before the next member. The values of an
  // observation must match the variables in number, order and width, as with the text of 4 for B.
  XptFileBuilder b;
  b.library().member("ONE", {xpt::testing::numericVariable("A"), xpt::testing::characterVariable("B", 4)});
  b.observation({XptFileBuilder::numeric(1), XptFileBuilder::text("x", 4)}).padToRecord();
  b.member("TWO", {xpt::testing::numericVariable("C")});
  // The order matters to the tests that read this back: .A, ._, the plain missing value and 2.5
  // are the second to fifth records of the file.
  b.observation({XptFileBuilder::missing('A')})
      .observation({XptFileBuilder::missing('_')})
      .observation({XptFileBuilder::missing('.')})
      .observation({XptFileBuilder::numeric(2.5)})
      .padToRecord();
  b.member("THREE", {xpt::testing::characterVariable("D", 3)});
  b.observation({XptFileBuilder::text("end", 3)}).padToRecord();
  return b.bytes();
}

}  // namespace

TEST_F(RunnerForms, XmlRecordsGiveTheirDataObjectAsColumns) {
  // The two records differ on purpose: the first has a repeated phone and an address the second
  // lacks, and the second has an extra that the first lacks.
  const std::string xml = file("people.xml",
                               "<people><person id=\"1\"><name>Ann</name><phone>1</phone><phone>2</phone>"
                               "<address type=\"home\"><city>Oslo</city></address></person>"
                               "<person id=\"2\"><name>Bo</name><extra>late</extra></person></people>");
  // Ends in an open --format, so each run below just adds the name of its form.
  const std::string args = "run Korvath.XMLReader.1 Source='" + xml + "' 'XML Repeat Tag=person' --format ";
  RunResult csv = run(args + "csv");
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  // The header holds extra although it first occurs in the second record, so the columns come from
  // all the records and not from the first alone. The repeated phone becomes one JSON array, the
  // address attribute is marked with @, and a value a record lacks is an empty field.
  EXPECT_TRUE(python(csv.out, "csv", R"(
rows = list(csv.reader(text.splitlines(True)))
assert rows[0] == ['id', 'name', 'phone', 'address/@type', 'address/city', 'extra'], rows
assert rows[1] == ['1', 'Ann', '["1","2"]', 'home', 'Oslo', ''], rows
assert rows[2] == ['2', 'Bo', '', '', '', 'late'], rows
assert len(rows) == 3)"))
      << csv.out;
  RunResult tsv = run(args + "tsv");
  ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
  // Index 5 is extra, the sixth column, as in the csv header above.
  EXPECT_TRUE(python(tsv.out, "tsv", R"(
rows = list(csv.reader(text.splitlines(True), delimiter='\t'))
assert rows[0][:2] == ['id', 'name'] and rows[2][5] == 'late', rows)"))
      << tsv.out;
  RunResult table = run(args + "table");
  ASSERT_EQ(table.exitCode, 0) << table.err;
  // The table is meant for the eye, so just a column name and a value are looked for and its
  // layout is left open.
  EXPECT_THAT(table.out, HasSubstr("address/city"));
  EXPECT_THAT(table.out, HasSubstr("Oslo"));
  RunResult json = run(args + "json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // In JSON the values stay nested in the data object and are not spread out into columns. The
  // form name jsonl only gives the saved file its ending.
  EXPECT_TRUE(python(json.out, "jsonl", R"(
rows = [json.loads(l) for l in text.splitlines()]
assert rows[0]['_node']['properties']['address/city'] == 'Oslo', rows)"));
}

TEST_F(RunnerForms, ADataObjectNameTheRecordHasGetsItsPrefix) {
  // SourceTag is both an element of the item and the name of the column that the
  // SourceTag=Filename setting adds, so the two meet in one record.
  const std::string xml = file("s.xml", "<r><item><SourceTag>inner</SourceTag><v>1</v></item></r>");
  RunResult r = run("run Korvath.XMLReader.1 Source='" + xml +
                    "' 'XML Repeat Tag=item' SourceTag=Filename --format csv");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The record's own column keeps the bare name and holds s, from s.xml without its ending. The
  // value from the data object moves to _node/SourceTag, while v, which clashes with nothing, gets
  // no prefix.
  EXPECT_EQ(r.out, "SourceTag,_node/SourceTag,v\ns,inner,1\n");
}

TEST_F(RunnerForms, MoleculesAndReactionChildrenBecomeColumns) {
  // One reaction with m1 (atoms C and O) as reactant and m2 (atom N) as product, followed by m3,
  // which stands outside it.
  const std::string cml =
      file("r.cml",
           "<cml><reaction id=\"r1\"><reactantList><reactant><molecule id=\"m1\">"
           "<atomArray><atom id=\"a1\" elementType=\"C\"/><atom id=\"a2\" elementType=\"O\"/>"
           "</atomArray></molecule></reactant></reactantList><productList><product>"
           "<molecule id=\"m2\"><atomArray><atom id=\"b1\" elementType=\"N\"/></atomArray>"
           "</molecule></product></productList></reaction>"
           "<molecule id=\"m3\" title=\"alone\"><atomArray><atom id=\"c1\" elementType=\"S\"/>"
           "</atomArray></molecule></cml>");
  // Repeating on reaction gives a single record, with m3 left out. The molecules inside become
  // _child1 and _child2 in document order.
  RunResult reactions =
      run("run Korvath.XMLReader.1 Source='" + cml + "' 'XML Repeat Tag=reaction' --format csv");
  ASSERT_EQ(reactions.exitCode, 0) << reactions.err;
  // Several atoms make a JSON array and a single one a bare value: m1 gives ["C","O"] where m2
  // gives N.
  EXPECT_TRUE(python(reactions.out, "csv", R"(
rows = list(csv.DictReader(text.splitlines(True)))
assert len(rows) == 1, rows
r = rows[0]
assert r['id'] == 'r1' and r['ReactantCount'] == '1' and r['ProductCount'] == '1', r
assert r['_child1/Role'] == 'reactant' and r['_child2/Role'] == 'product', r
assert json.loads(r['_child1/atom/elementType']) == ['C', 'O'], r
assert r['_child2/atom/elementType'] == 'N', r)"))
      << reactions.out;
  // Repeating on molecule finds the two inside the reaction as well as the one after it, so three
  // records come out.
  RunResult molecule =
      run("run Korvath.XMLReader.1 Source='" + cml + "' 'XML Repeat Tag=molecule' --format tsv");
  ASSERT_EQ(molecule.exitCode, 0) << molecule.err;
  // The title column exists because m3 has one. For m1 it must be there and empty, not missing.
  EXPECT_TRUE(python(molecule.out, "tsv", R"(
rows = list(csv.DictReader(text.splitlines(True), delimiter='\t'))
assert [r['id'] for r in rows] == ['m1', 'm2', 'm3'], rows
assert rows[2]['title'] == 'alone' and rows[2]['AtomCount'] == '1', rows
assert rows[0]['title'] == '', rows)"))
      << molecule.out;
}

TEST_F(RunnerForms, EverySheetOfAWorkbookKeepsItsValues) {
  const std::string book = path("three.xlsx");
  // The sheets share little: Second has none of First's columns and Third has one of them. A
  // writer that kept the first sheet's columns would lose c and d.
  sheetfixture::writeWorkbook(book, {{"First", {{"a", "b"}, {"1", "2"}}},
                                     {"Second", {{"c"}, {"3"}, {"4"}}},
                                     {"Third", {{"a", "d"}, {"5", "6"}}}});
  for (const char* form : {"csv", "tsv"}) {
    SCOPED_TRACE(form);
    RunResult r = run("'" + book + "' HasColumnNames=true --format " + form);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The tab is passed as a backslash and t, which Python turns into the character. The filter
    // keeps the columns named by the letters a to d and drops empty fields, so the record with c =
    // 3 is compared as {'c': '3'} whatever other columns stand beside it.
    EXPECT_TRUE(python(r.out, form, std::string("sep = ") + (form[0] == 'c' ? "','" : "'\\t'") + R"(
rows = list(csv.DictReader(text.splitlines(True), delimiter=sep))
values = [{k: v for k, v in r.items() if k in 'abcd' and v} for r in rows]
assert values == [{'a': '1', 'b': '2'}, {'c': '3'}, {'c': '4'}, {'a': '5', 'd': '6'}], values)"))
        << r.out;
  }
}

TEST_F(RunnerForms, MembersOfATransportFileAndTheirMissingValues) {
  // The file name's ending is enough for the runner to choose the reader, so no component is named
  // in these runs.
  const std::string xpt = file("three.xpt", threeMembers());
  RunResult csv = run("'" + xpt + "' --format csv");
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  // In csv a special missing value is written as its code, .A or ._, and a plain one as an empty
  // field, which the filter drops: hence the {} in fourth place.
  EXPECT_TRUE(python(csv.out, "csv", R"(
rows = list(csv.DictReader(text.splitlines(True)))
got = [{k: v for k, v in r.items() if k in ('A', 'B', 'C', 'D') and v} for r in rows]
assert got == [{'A': '1', 'B': 'x'}, {'C': '.A'}, {'C': '._'}, {}, {'C': '2.5'}, {'D': 'end'}], got)"))
      << csv.out;
  RunResult json = run("'" + xpt + "'");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // JSON keeps the three cases apart: a special missing value is an object with its code, a plain
  // one is null, and a number stays a number. The default absent separates a record without C from
  // one whose C is null.
  EXPECT_TRUE(python(json.out, "jsonl", R"(
rows = [json.loads(l) for l in text.splitlines()]
assert [r.get('C', 'absent') for r in rows] == ['absent', {'missing': '.A'}, {'missing': '._'}, None, 2.5, 'absent'], rows)"))
      << json.out;
  RunResult table = run("'" + xpt + "' --format table");
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr(".A"));
  EXPECT_THAT(table.out, HasSubstr("end"));
}

TEST_F(RunnerForms, AnEmptyValueIsAQuotedFieldNotAnEmptyLine) {
  // With a single column an empty value written bare would be a blank line, which Python's csv
  // reader returns as [] and not as ['']. The quotes keep it a record.
  const std::string txt = file("e.csv", "a\n\"\"\nx\n");
  RunResult r = run("run Korvath.DelimitedReader.1 Source='" + txt + "' HasColumnNames=true --format csv");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(python(r.out, "csv", R"(
rows = list(csv.reader(text.splitlines(True)))
assert rows == [['a'], [''], ['x']], rows)"))
      << r.out;
}

TEST_F(RunnerForms, InferredTypesAreAnOutputChoice) {
  // One value for each outcome: 12 and -0.5 become numbers and true a boolean, while 007 stays a
  // string, since as a number it would lose its zeros.
  const std::string f = file("t.csv", "n,d,b,s\n12,-0.5,true,007\n");
  RunResult plain = run("run Korvath.DelimitedReader.1 Source='" + f + "' HasColumnNames=true");
  // Without the option all four values are strings, the same text as in the file.
  EXPECT_EQ(plain.out, "{\"n\":\"12\",\"d\":\"-0.5\",\"b\":\"true\",\"s\":\"007\"}\n");
  RunResult typed = run("--infer-types run Korvath.DelimitedReader.1 Source='" + f + "' HasColumnNames=true");
  EXPECT_EQ(typed.out, "{\"n\":12,\"d\":-0.5,\"b\":true,\"s\":\"007\"}\n");
}

TEST_F(RunnerForms, OutputThatCannotBeWrittenFails) {
  const std::string f = file("t.csv", "a\n1\n2\n");
  for (const char* form : {"json", "csv", "table"}) {
    SCOPED_TRACE(form);
    // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the run gets as far as
    // its output. Standard error goes to a file because the message is checked there.
    const std::string cmd = std::string(DRAVELIN_RUNNER_PATH) +
                            " --no-progress run Korvath.DelimitedReader.1 Source='" + f +
                            "' HasColumnNames=true --format " + form + " >/dev/full 2>'" + path("err") + "'";
    // std::system returns a wait status and not an exit code, hence WEXITSTATUS.
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_THAT(testsupport::fileBytes(path("err")), HasSubstr("No space left on device"));
  }
  // Help text is output too: if it cannot be written, the command must not report success.
  int status = std::system((std::string(DRAVELIN_RUNNER_PATH) + " help >/dev/full 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(RunnerForms, OutputFileIsReplacedOnlyOnSuccess) {
  const std::string f = file("t.csv", "a\n1\n2\n");
  const std::string out = file("out.csv", "earlier\n");
  RunResult ok = run("-o '" + out + "' --format csv run Korvath.DelimitedReader.1 Source='" + f +
                     "' HasColumnNames=true");
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  // With -o the records go to the file alone, and nothing may appear on standard output.
  EXPECT_EQ(ok.out, "");
  EXPECT_EQ(testsupport::fileBytes(out), "a\n1\n2\n");
  // Puts the earlier content back, so that the failing run below has something to leave untouched.
  file("out.csv", "earlier\n");
  RunResult failed =
      run("--output '" + out + "' run Korvath.DelimitedReader.1 Source='" + path("absent.csv") + "'");
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(testsupport::fileBytes(out), "earlier\n");
  int files = 0;
  // rfind with position 0 finds a match at the start of the name alone, so this counts out.csv and
  // any name that begins with it. One means that the file itself is all there is.
  for (auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string().rfind("out.csv", 0) == 0;
  EXPECT_EQ(files, 1);  // no temporary file left behind
  // The folders on the way to the target do not exist. The run must fail and name the path, not
  // create them.
  RunResult nowhere =
      run("-o '" + path("no/such/dir/x") + "' run Korvath.DelimitedReader.1 Source='" + f + "'");
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_THAT(nowhere.err, HasSubstr("no/such/dir/x"));
}

TEST_F(RunnerForms, CheckpointsPassTheirRecordsOnAndReplayTheLastOne) {
  // The text serves twice, as the source of the first run and as the exact output expected from
  // the restore.
  std::string csvText = "n\n";
  for (int i = 1; i <= 10; ++i) csvText += std::to_string(i) + "\n";
  const std::string f = file("ten.csv", csvText);
  // The runs are separate processes that share nothing but this folder, so what one saves and the
  // next one finds has been through the disk.
  const std::string root = "--cache-root '" + path("caches") + "' ";
  // The checkpoint is the last stage here, so a count of 10 means that it passed on all the
  // records it saved.
  RunResult save =
      run(root + "run Korvath.DelimitedReader.1 Source='" + f +
          "' HasColumnNames=true --then Korvath.DataCacheIO.1 --checkpoint save CacheID=ck --count");
  ASSERT_EQ(save.exitCode, 0) << save.err;
  EXPECT_EQ(save.out, "10\n");
  // No source is given: the records come from the cache alone. Comparing the whole text shows that
  // none is lost or repeated and that the order holds, the last record included.
  RunResult restore = run(root + "run Korvath.DataCacheIO.1 --checkpoint restore CacheID=ck --format csv");
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(restore.out, csvText);
  // A stage after the checkpoint sees the replayed records.
  RunResult chained = run(root + "run Korvath.DelimitedReader.1 Source='" + f +
                          "' HasColumnNames=true --then Korvath.DataCacheIO.1 --checkpoint save CacheID=ck2 "
                          "--then Korvath.DataCacheIO.1 Mode=Writer CacheID=after --count");
  ASSERT_EQ(chained.exitCode, 0) << chained.err;
  // Counts what the stage after the checkpoint stored. Fewer than 10 would mean that the
  // checkpoint kept a record back from its successor.
  RunResult after = run(root + "run Korvath.DataCacheIO.1 CacheID=after --count");
  EXPECT_EQ(after.out, "10\n") << after.err;
}

TEST_F(RunnerForms, EveryCacheIsListedTheLastIncluded) {
  const std::string f = file("t.csv", "a\n1\n");
  const std::string root = "--cache-root '" + path("caches") + "' ";
  // The cache root stays the same for all rounds, so round n must list the n caches made so far.
  // The list is checked at each size, from a single entry up.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    RunResult w =
        run(root + "run Korvath.DelimitedReader.1 Source='" + f +
            "' HasColumnNames=true --then Korvath.DataCacheIO.1 Mode=Writer CacheID=c" + std::to_string(n));
    ASSERT_EQ(w.exitCode, 0) << w.err;
    RunResult list = run(root + "run Korvath.DataCacheIO.1 Mode=List --format csv");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Python's range leaves out its end, hence n + 1: for n = 2 it is range(1, 3), which gives c1
    // and c2. The names are sorted because the order of the list is not part of the check.
    EXPECT_TRUE(python(list.out, "csv",
                       "rows = list(csv.DictReader(text.splitlines(True)))\n"
                       "assert sorted(r['CacheID'] for r in rows) == ['c' + str(i) for i in range(1, " +
                           std::to_string(n + 1) + ")], rows"))
        << list.out;
  }
}

TEST_F(RunnerForms, AReaderThatGoesAwayEndsTheRunQuietly) {
  std::string big = "a\n";
  // About 1.3 million bytes of input, far more than a pipe holds, so the runner is still writing
  // when head has taken its line and gone.
  for (int i = 0; i < 200000; ++i) big += std::to_string(i) + "\n";
  const std::string f = file("big.csv", big);
  // Killed by the pipe signal, or, where the signal is ignored, told of the closed pipe: 141 either way.
  for (const char* signal : {"", "trap '' PIPE; "}) {
    SCOPED_TRACE(signal);
    // PIPESTATUS is a bash array, and its first entry is the status of the runner where $? would
    // give that of head. An empty trap makes the shell ignore the signal, which the runner
    // inherits. 141 is 128 + 13, the number of SIGPIPE.
    const std::string script = file("pipe.sh", std::string(signal) + "'" + DRAVELIN_RUNNER_PATH +
                                                   "' --no-progress run Korvath.DelimitedReader.1 Source='" +
                                                   f + "' HasColumnNames=true 2>'" + path("e") +
                                                   "' | head -1 >/dev/null; exit ${PIPESTATUS[0]}\n");
    int status = std::system(("bash '" + script + "'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 141);
    // A reader that has gone is no error worth a message, so standard error must be empty in both
    // rounds.
    EXPECT_EQ(testsupport::fileBytes(path("e")), "");
  }
}

TEST_F(RunnerForms, UsageErrorsAreOneLineAndAPointerToHelp) {
  // An unknown command, a missing component, an unknown form, a size and a thread count that
  // cannot be read, and a parameter without its value.
  const char* cases[] = {"frobnicate",
                         "run",
                         "--format xml run X.1",
                         "--max-value-size 12Q classes",
                         "--threads many classes",
                         "run Korvath.TextReader.1 Source"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    RunResult r = run(args);
    // A wrong command line gives 2, as opposed to the 1 of a run that was understood and then
    // failed.
    EXPECT_EQ(r.exitCode, 2);
    // Two line ends: one for the error itself and one for the pointer to the help.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("\nsee dravelin --help\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("exit codes")));
  }
  RunResult v = run("--version");
  EXPECT_EQ(v.exitCode, 0);
  // Just the start is compared, so the test holds whatever the version number is.
  EXPECT_EQ(v.out.rfind("dravelin ", 0), 0u);
}

TEST_F(RunnerForms, SettingsFromOptionsAndEnvironment) {
  const std::string f = file("t.txt", "one\ntwo\n");
  RunResult given =
      run("--max-value-size 1M --threads 1 run Korvath.TextReader.1 Source='" + f + "' --count");
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(given.out, "2\n");
  // The second argument sets the variable for this run. A bad value there must be refused like the
  // one given to --threads, and the message has to name the variable so that the user can find
  // where it came from.
  RunResult env = runDravelin("--no-progress run Korvath.TextReader.1 Source='" + f + "' --count",
                              "DRAVELIN_THREADS=many");
  EXPECT_EQ(env.exitCode, 2);
  EXPECT_THAT(env.err, HasSubstr("DRAVELIN_THREADS"));
}

TEST_F(RunnerForms, StandardInputByTheShortForm) {
  // Standard input has no name to choose a reader by: the file reader is told which one.
  const RunResult r =
      runDravelinFromPipe("printf 'a,b\\n1,2\\n'",
                          "--no-progress - 'DefaultComponent=Delimited Text Reader' HasColumnNames=true");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The same records as from a named file, so reading from a pipe changes nothing in the output.
  EXPECT_EQ(r.out, "{\"a\":\"1\",\"b\":\"2\"}\n");
  // Without it the runner fails naming the source and the parameter that is missing.
  const RunResult unnamed =
      runDravelinFromPipe("printf 'a,b\\n1,2\\n'", "--no-progress - HasColumnNames=true");
  // The command line itself is valid, so this is a failed run with code 1 and not a usage error
  // with 2.
  EXPECT_EQ(unnamed.exitCode, 1);
  EXPECT_THAT(unnamed.err, HasSubstr("\"-\""));
  EXPECT_THAT(unnamed.err, HasSubstr("DefaultComponent"));
}
