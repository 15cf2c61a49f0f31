// `dravelin join` through its command line: inner, left and all-matches joins, composite keys,
// a data cache and the file reader as the lookup side, failures and usage errors, and output as JSON Lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runner_support.h"
#include "workbook_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Splits at line ends and drops them. A last piece without a line end is kept, and a final line
// end adds no empty entry: "a\nb" and "a\nb\n" both give a and b.
std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// Each test joins the two small tables written here, or replaces one of them first by writing a
// file of the same name.
class RunnerJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Customers, and orders keyed by customer and city: customer 1 has two orders in Oslo, 2 has
    // one in Oslo although it lives in Rome, 3 one, 4 none.
    file("customers.csv", "ID,Name,City\n1,Ada,Oslo\n2,Bo,Rome\n3,Cy,Oslo\n4,Di,Bern\n");
    // The rows of customer 1 are not next to each other, so a lookup that stops at the end of a
    // run of equal keys would lose A-11. Order Z-90 belongs to no customer and must not appear in
    // any join.
    file("orders.csv", "ID,City,Order\n1,Oslo,A-10\n2,Oslo,B-20\n1,Oslo,A-11\n3,Oslo,C-30\n9,Rome,Z-90\n");
  }

  // Replaces a file that is already there, and closes it before the runner is started.
  void file(const char* name, const std::string& content) { std::ofstream(dir_ / name) << content; }
  // The parameters for a delimited file in the test's folder; the single quotes keep its path one
  // word for the shell.
  std::string csv(const char* name) const {
    return "Source='" + (dir_ / name).string() + "' HasColumnNames=true";
  }
  // `dravelin join` of the customers with the orders and the given options.
  RunResult join(const std::string& options,
                 const std::string& lookup = "Korvath.DelimitedReader.1 Source=orders.csv") {
    // The options come after the lookup's own parameters, so they are read as options of the join
    // and can be swapped from case to case.
    return runDravelin("--no-progress join Korvath.DelimitedReader.1 " + csv("customers.csv") + " --lookup " +
                       lookupStage(lookup) + " " + options);
  }
  // A lookup stage with its Source in the test's folder and column names.
  std::string lookupStage(const std::string& componentAndSource) const {
    // The marker " Source=" is 8 characters long, so the file name starts at at + 8. For
    // "Korvath.DelimitedReader.1 Source=orders.csv" at is 25 and the name begins at 33. The text
    // must contain the marker, and the file name must be its last part.
    const std::size_t at = componentAndSource.find(" Source=");
    return componentAndSource.substr(0, at) + " Source='" +
           (dir_ / componentAndSource.substr(at + 8)).string() + "' HasColumnNames=true";
  }

  // Declared before dir_, which is initialised from it; the folder and its files last until the
  // test's fixture is destroyed.
  const testsupport::TempFolder folder_{"runner-join"};
  const fs::path dir_ = folder_.path();
};

}  // namespace

// Runs every option set against every lookup component and expects the same lines each time, so
// the choice of reader must not show in the result.
TEST_F(RunnerJoin, JoinKindsSelectTheRecordsPrinted) {
  struct Case {
    const char* options;
    std::vector<std::string> lines;
  };
  // Where both sides have a field of the same name, the main record's value stays: Bo is printed
  // with Rome although the matched order says Oslo. The last case shows that an empty name in the
  // key list is skipped, so "ID,,City" selects by ID and City.
  const Case cases[] = {
      // Inner join: only matched customers, each with its first order.
      {"--key ID",
       {R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-10"})",
        R"({"ID":"2","Name":"Bo","City":"Rome","Order":"B-20"})",
        R"({"ID":"3","Name":"Cy","City":"Oslo","Order":"C-30"})"}},
      // Left join: customer 4 passes alone.
      {"--key ID --left",
       {R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-10"})",
        R"({"ID":"2","Name":"Bo","City":"Rome","Order":"B-20"})",
        R"({"ID":"3","Name":"Cy","City":"Oslo","Order":"C-30"})", R"({"ID":"4","Name":"Di","City":"Bern"})"}},
      // One merged record per match, in the lookup's order.
      {"--key ID --all-matches",
       {R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-10"})",
        R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-11"})",
        R"({"ID":"2","Name":"Bo","City":"Rome","Order":"B-20"})",
        R"({"ID":"3","Name":"Cy","City":"Oslo","Order":"C-30"})"}},
      // A composite key: Bo's order is in Oslo, not Rome, so it does not match any more.
      {"--key ID,City --all-matches --left",
       {R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-10"})",
        R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-11"})", R"({"ID":"2","Name":"Bo","City":"Rome"})",
        R"({"ID":"3","Name":"Cy","City":"Oslo","Order":"C-30"})", R"({"ID":"4","Name":"Di","City":"Bern"})"}},
      {"--key ID,,City",
       {R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-10"})",
        R"({"ID":"3","Name":"Cy","City":"Oslo","Order":"C-30"})"}},
  };
  // The file reader forwards the lookup to the reader it chooses: the delimited reader for a csv file,
  // the XLS reader (over its sheet's text) for a workbook.
  sheetfixture::writeWorkbook((dir_ / "orders.xlsx").string(), {{"Orders",
                                                                 {{"ID", "City", "Order"},
                                                                  {"1", "Oslo", "A-10"},
                                                                  {"2", "Oslo", "B-20"},
                                                                  {"1", "Oslo", "A-11"},
                                                                  {"3", "Oslo", "C-30"},
                                                                  {"9", "Rome", "Z-90"}}}});
  // The same orders are read directly as a csv file, then through the file reader from csv and
  // from a workbook. The workbook holds its keys as text, so they compare like those of the csv
  // file.
  for (const char* lookup :
       {"Korvath.DelimitedReader.1 Source=orders.csv", "Korvath.FileReader.1 Source=orders.csv",
        "Korvath.FileReader.1 Source=orders.xlsx"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(lookup) + " " + k.options);
      const RunResult r = join(k.options, lookup);
      // Stops at a failed run and prints its stderr, since comparing its lines would add nothing.
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(linesOf(r.out), k.lines);
    }
  }
}

TEST_F(RunnerJoin, ADataCacheServesAsTheLookup) {
  // The run that writes the cache and the joins that read it are separate processes, so they must
  // be given the same cache root to find each other's data.
  const std::string root = (dir_ / "caches").string();
  // Stores the orders under the identifier that the join below names as its lookup.
  RunResult w = runDravelin("--no-progress --cache-root '" + root + "' run Korvath.DelimitedReader.1 " +
                            csv("orders.csv") + " --then Korvath.DataCacheIO.1 CacheID=orders Mode=Writer");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  // The lookup takes a CacheID and no Source, so the command is put together here and not by the
  // fixture's join. The expected lines equal those of the csv lookup with --all-matches.
  const RunResult r = runDravelin("--no-progress --cache-root '" + root +
                                  "' join Korvath.DelimitedReader.1 " + csv("customers.csv") +
                                  " --lookup Korvath.DataCacheIO.1 CacheID=orders --key ID --all-matches");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(linesOf(r.out), ElementsAre(R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-10"})",
                                          R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-11"})",
                                          R"({"ID":"2","Name":"Bo","City":"Rome","Order":"B-20"})",
                                          R"({"ID":"3","Name":"Cy","City":"Oslo","Order":"C-30"})"));

  // An absent cache is a failure of the run, exit 1, and not a usage error. It must show before
  // the first record is printed, so stdout stays empty.
  const RunResult missing =
      runDravelin("--no-progress --cache-root '" + root + "' join Korvath.DelimitedReader.1 " +
                  csv("customers.csv") + " --lookup Korvath.DataCacheIO.1 CacheID=absent --key ID");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("Data cache not found:\nIdentifier=absent\n"));
  EXPECT_EQ(missing.out, "");
}

TEST_F(RunnerJoin, NumberKeysMatchByValue) {
  // The keys differ from the customers' 1 and 2 as text but are equal to them as numbers.
  file("orders.csv", "ID,Order\n01,A-10\n2.0,B-20\n");
  // Compared as text, no key matches. A join without matches still succeeds; it just prints
  // nothing.
  const RunResult text = join("--key ID --key-type text");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, "");
  const RunResult number = join("--key ID --key-type number");
  ASSERT_EQ(number.exitCode, 0) << number.err;
  // The ID printed is the customer's own "1" and not the lookup's "01". Customers 3 and 4 have no
  // order in this file and drop out of the inner join.
  EXPECT_EQ(linesOf(number.out),
            (std::vector<std::string>{R"({"ID":"1","Name":"Ada","City":"Oslo","Order":"A-10"})",
                                      R"({"ID":"2","Name":"Bo","City":"Rome","Order":"B-20"})"}));
  // An unknown key type is refused as a usage error, hence exit 2.
  const RunResult bad = join("--key ID --key-type date");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_THAT(bad.err, HasSubstr("--key-type takes text or number"));
}

TEST_F(RunnerJoin, IndexFilesGoToTheIndexFolder) {
  const fs::path data = dir_;
  // Counts the .idx files directly in a folder. It does not go into subfolders, so an index in idx
  // is not counted for the data folder above it.
  auto indexFiles = [](const fs::path& folder) {
    int n = 0;
    for (auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".idx";
    return n;
  };
  fs::create_directory(dir_ / "idx");
  // The folder was made beforehand because the runner does not create it; the last check of this
  // test shows it being refused when absent.
  const RunResult r = join("--key ID --index-dir '" + (dir_ / "idx").string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Both folders are checked, since an index written to the right place and also beside the source
  // would otherwise pass.
  EXPECT_EQ(indexFiles(data), 0);
  EXPECT_EQ(indexFiles(dir_ / "idx"), 1);
  // The stored index serves the next join.
  const RunResult again = join("--key ID --index-dir '" + (dir_ / "idx").string() + "'");
  // The second join must print the same lines with the index file already there.
  EXPECT_EQ(again.out, r.out);
  // Without the option the index lives beside its source.
  ASSERT_EQ(join("--key ID").exitCode, 0);
  // The data folder had no index until this join, so the one found now was written by it.
  EXPECT_EQ(indexFiles(data), 1);
  // The folder is rejected as a usage error and not as a failed run.
  const RunResult missing = join("--key ID --index-dir '" + (dir_ / "none").string() + "'");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, HasSubstr("is not a folder"));
}

TEST_F(RunnerJoin, AKeyTheLookupLacksFails) {
  // The customers have a Name column and the orders have none. Although --left lets records
  // without a match through, a key column that the lookup lacks must still fail, or every customer
  // would pass as unmatched.
  const RunResult r = join("--key Name --left --verbose");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Did not find join key \"Name\" in the join source file"));
  // The place where the error arose is expected as well; this run asks for --verbose.
  EXPECT_THAT(r.err, HasSubstr("DelimitedReader::createIndex"));
  EXPECT_EQ(r.out, "");
}

TEST_F(RunnerJoin, AFileReaderOnAFileWithoutKeyedLookupFails) {
  // The file does have an ID line, so the failure comes from the reader chosen for .txt and not
  // from an absent key.
  file("notes.txt", "ID\n1\n");
  const RunResult r = join("--key ID", "Korvath.FileReader.1 Source=notes.txt");
  // The file reader finds its inner reader only when it runs, so this exits with 1. Naming a
  // reader without keyed lookup directly is a usage error with 2, as the next test checks.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("doesnt't support indexed lookup"));
  EXPECT_EQ(r.out, "");
}

TEST_F(RunnerJoin, UsageErrorsExitWithTwo) {
  // Valid halves of a command; each case below leaves one out or adds a single mistake, so that
  // only the named message can apply.
  const std::string main = "Korvath.DelimitedReader.1 " + csv("customers.csv");
  const std::string lookup = " --lookup Korvath.DelimitedReader.1 " + csv("orders.csv");
  // A key list of only a comma holds no names and is reported like a missing --key, while --key
  // without any value has a message of its own.
  const std::pair<std::string, const char*> cases[] = {
      {"join", "needs a main component"},
      {"join " + main + " --key ID", "needs --lookup COMPONENT"},
      {"join " + main + lookup, "needs --key NAME[,NAME]"},
      {"join " + main + lookup + " --key", "--key needs NAME[,NAME]"},
      {"join " + main + lookup + " --key ,", "needs --key NAME[,NAME]"},
      {"join " + main + lookup + " --key ID --inner", "unknown option '--inner'"},
      {"join " + main + lookup + " --lookup Korvath.TextReader.1 --key ID", "one --lookup component"},
      {"join --lookup Korvath.DelimitedReader.1 --key ID", "--lookup must follow the main component"},
      {"join " + main + " Source=x" + lookup + " --key ID", "given twice"},
      {"join " + main + " --lookup Korvath.TextReader.1 Source=x --key ID", "offers no keyed lookup"},
      {"join Korvath.Nope.1" + lookup + " --key ID", "unknown component 'Korvath.Nope.1'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    const RunResult r = runDravelin("--no-progress " + args);
    // Exit 2 marks a mistake in the command, as against 1 for a run that failed.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(message));
    // The mistake must be found before any record is printed.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(RunnerJoin, OutputIsJsonLines) {
  // Values that need escaping survive: quotes, a backslash, a comma inside quotes, non-ASCII text.
  file("customers.csv",
       "ID,Name,City\n1,\"Ada \"\"the\"\" first\",Z\xC3\xBCrich\n2,Back\\slash,\"Oslo, N\"\n");
  // Customer 1 matches two orders and customer 2 one, so three lines are expected.
  const RunResult r = join("--key ID --all-matches --left");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path out = dir_ / "out.jsonl";
  // The output goes to a file byte for byte, and the stream closes at the end of the statement, so
  // the script finds all of it.
  std::ofstream(out, std::ios::binary) << r.out;
  const fs::path script = dir_ / "check.py";
  std::ofstream(script) << R"(import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert len(rows) == 3, rows
assert [r.get("Order") for r in rows] == ["A-10", "A-11", "B-20"], rows
assert rows[0]["Name"] == 'Ada "the" first' and rows[0]["City"] == "Z\u00fcrich", rows[0]
assert rows[2] == {"ID": "2", "Name": "Back\\slash", "City": "Oslo, N", "Order": "B-20"}, rows[2]
)";
  const std::string check = "python3 '" + script.string() + "' '" + out.string() + "'";
  // A failed assert or a line that does not parse makes python3 exit with a code other than zero,
  // and the runner's output is then shown. The test needs python3 on the path.
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}
