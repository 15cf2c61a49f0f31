// The column forms and JSON Lines through the runner as a whole process, at every thread count:
// a csv source of quoted fields, line breaks and characters beyond ASCII comes back row for row;
// ragged rows and XML records whose columns change give a second section that loses nothing; a
// failure part way writes the records before it and tells the failure; output that cannot be
// written fails; and csv rows go out while the source is still being read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "runner_support.h"

using ::testing::HasSubstr;

namespace {

class RunnerStreaming : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Runs the Python check on the files given; true when every assertion held.
  bool python(const std::string& check, const std::vector<std::string>& files) {
    const std::string script =
        file("check.py",
             "import csv, io, json, sys\n"
             "def text(i): return open(sys.argv[i], encoding='utf-8', newline='').read()\n"
             "def sections(t, sep=','):\n"
             "    return [list(csv.reader(io.StringIO(s), delimiter=sep)) for s in "
             "t.split('\\n\\n')]\n" +
                 check + "\n");
    std::string cmd = "python3 '" + script + "'";
    for (const std::string& f : files) cmd += " '" + f + "'";
    return std::system(cmd.c_str()) == 0;
  }
  RunResult run(const std::string& args) { return runDravelin("--no-progress " + args); }
  // Runs args at 1, 2 and 4 threads; expects the same exit code and output from each, and
  // answers the one-thread run.
  RunResult sameWithAnyThreads(const std::string& args) {
    RunResult one = run("--threads 1 " + args);
    for (const char* threads : {"2", "4"}) {
      RunResult r = run(std::string("--threads ") + threads + " " + args);
      EXPECT_EQ(r.exitCode, one.exitCode) << threads << ": " << r.err;
      EXPECT_TRUE(r.out == one.out) << threads << " threads give other bytes for: " << args;
    }
    return one;
  }

  testsupport::TempFolder folder_{"runner-streaming"};
  const std::filesystem::path& dir_ = folder_.path();
};

// rows data rows of five columns: quoted commas, quotes and line breaks, texts beyond ASCII and
// empty fields among plain ones.
std::string mixedCsv(int rows) {
  std::string s = "id,name,note,city,n\n";
  static const char* const notes[] = {
      "plain", "\"a, b\"", "\"say \"\"hi\"\"\"", "\"two\nlines\"", "\xc3\xa9t\xc3\xa9 \xe4\xb8\xad",
      "",      "tab\there"};
  for (int i = 0; i < rows; ++i)
    s += std::to_string(i) + ",name " + std::to_string(i % 97) + "," + notes[i % 7] + ",C" +
         std::to_string(i % 13) + "," + std::to_string(i * 3) + "\n";
  return s;
}

TEST_F(RunnerStreaming, CsvComesBackRowForRowAndEveryFormIsTheSameWithAnyThreads) {
  const std::string in = file("in.csv", mixedCsv(30000));
  const std::string args = "run Korvath.DelimitedReader.1 Source='" + in + "' HasColumnNames=true --format ";
  for (const char* form : {"json", "tsv"}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(sameWithAnyThreads(args + form).exitCode, 0);
  }
  RunResult csv = sameWithAnyThreads(args + "csv");
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  const std::string out = file("out.csv", csv.out);
  EXPECT_TRUE(python(R"(
a = list(csv.reader(io.StringIO(text(1))))
b = list(csv.reader(io.StringIO(text(2))))
assert a == b, next((i, x, y) for i, (x, y) in enumerate(zip(a, b)) if x != y)
assert len(b) == 30001)",
                     {in, out}));
}

TEST_F(RunnerStreaming, RecordsOfChangingColumnsGiveASecondSectionThatLosesNothing) {
  // Ragged rows: short ones lack the last columns; from row 2000 on every 100th has a column more.
  std::string ragged = "a,b,c\n";
  for (int i = 0; i < 5000; ++i)
    ragged += std::to_string(i) +
              (i % 3 == 0 ? "" : ",b" + std::to_string(i) + ",\"c,\n" + std::to_string(i) + "\"") +
              (i >= 2000 && i % 300 == 1 ? ",extra" : "") + "\n";
  const std::string in = file("ragged.csv", ragged);
  RunResult csv = sameWithAnyThreads("run Korvath.DelimitedReader.1 Source='" + in +
                                     "' HasColumnNames=true --format csv");
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_TRUE(python(R"(
s = sections(text(1))
assert len(s) == 2, len(s)
assert s[0][0] == ['a', 'b', 'c'] and s[1][0] == ['a', 'b', 'c', 'Column4'], (s[0][0], s[1][0])
rows = [dict(zip(sec[0], r)) for sec in s for r in sec[1:]]
assert len(rows) == 5000 and len(s[0]) == 2102, (len(rows), len(s[0]))
for i, r in enumerate(rows):
    want = {'a': str(i)} if i % 3 == 0 else {'a': str(i), 'b': 'b%d' % i, 'c': 'c,\n%d' % i}
    if i >= 2000 and i % 300 == 1: want['Column4'] = 'extra'
    assert {k: v for k, v in r.items() if v} == want, (i, r))",
                     {file("ragged.out", csv.out)}));

  // XML records (values in their data objects): from person 1500 on some have an element more.
  std::string xml = "<people>";
  for (int i = 0; i < 3000; ++i)
    xml += "<person id=\"" + std::to_string(i) + "\"><name>N, " + std::to_string(i) + "</name>" +
           (i % 2 ? "<phone>1</phone><phone>2</phone>" : "") +
           (i >= 1500 && i % 7 == 0 ? "<late>x</late>" : "") + "</person>";
  xml += "</people>";
  const std::string people = file("people.xml", xml + "\n");
  RunResult tsv = sameWithAnyThreads("run Korvath.XMLReader.1 Source='" + people +
                                     "' 'XML Repeat Tag=person' --format tsv");
  ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
  EXPECT_TRUE(python(R"(
s = sections(text(1), '\t')
assert len(s) == 2 and s[1][0] == s[0][0] + ['late'], [x[0] for x in s]
rows = [dict(zip(sec[0], r)) for sec in s for r in sec[1:]]
assert len(rows) == 3000 and rows[1]['phone'] == '["1","2"]' and rows[2]['name'] == 'N, 2', rows[:3]
assert [r['id'] for r in rows] == [str(i) for i in range(3000)]
assert [i for i, r in enumerate(rows) if r.get('late')] == [i for i in range(1500, 3000) if i % 7 == 0])",
                     {file("people.tsv", tsv.out)}));
}

TEST_F(RunnerStreaming, AFailurePartWayWritesTheRecordsBeforeItAndTellsIt) {
  const std::string in = file("bad.csv", mixedCsv(5000) + "5000,\"never closed,x,y,z\n");
  for (const char* form : {"json", "csv", "tsv"}) {
    SCOPED_TRACE(form);
    RunResult r = sameWithAnyThreads("run Korvath.DelimitedReader.1 Source='" + in +
                                     "' HasColumnNames=true --format " + std::string(form));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("no closing quote"));
    EXPECT_THAT(r.err, HasSubstr("bad.csv"));
    const std::string out = file(std::string("out.") + form, r.out);
    EXPECT_TRUE(python(std::string("form = '") + form + "'\n" + R"(
t = text(1)
if form == 'json':
    rows = [json.loads(l) for l in t.splitlines()]
else:
    rows = list(csv.reader(io.StringIO(t), delimiter=',' if form == 'csv' else '\t'))[1:]
assert len(rows) == 5000, len(rows)
assert (rows[-1]['id'] if form == 'json' else rows[-1][0]) == '4999')",
                       {out}));
  }
}

TEST_F(RunnerStreaming, OutputThatCannotBeWrittenFailsAtAnyThreadCount) {
  const std::string in = file("in.csv", mixedCsv(30000));
  for (const char* form : {"json", "csv", "tsv"}) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(form) + " " + threads);
      const int status =
          std::system((std::string("'") + DRAVELIN_RUNNER_PATH + "' --no-progress --threads " + threads +
                       " run Korvath.DelimitedReader.1 Source='" + in + "' HasColumnNames=true --format " +
                       form + " >/dev/full 2>'" + path("err") + "'")
                          .c_str());
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_THAT(testsupport::fileBytes(path("err")), HasSubstr("No space left on device"));
    }
  }
}

TEST_F(RunnerStreaming, CsvRowsGoOutWhileTheSourceIsStillBeingRead) {
  // The feeder writes half the rows, waits (up to half a minute) for the runner's first rows, and
  // notes whether they came before it writes the rest and ends the source.
  const std::string rows = file("rows.csv", mixedCsv(40000));
  const std::string out = path("out.csv"), seen = path("seen");
  const std::string feeder = "{ head -n 20001 '" + rows + "'; for i in $(seq 300); do [ -s '" + out +
                             "' ] && break; sleep 0.1; done; [ -s '" + out + "' ] && echo yes >'" + seen +
                             "'; tail -n +20002 '" + rows + "'; }";
  const int status = std::system((feeder + " | '" + DRAVELIN_RUNNER_PATH +
                                  "' --no-progress --threads 2 run Korvath.DelimitedReader.1 Source=- "
                                  "HasColumnNames=true --format csv >'" +
                                  out + "'")
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testsupport::fileBytes(seen), "yes\n");
  EXPECT_EQ(testsupport::fileBytes(out).substr(0, 20), "id,name,note,city,n\n");
}

}  // namespace
