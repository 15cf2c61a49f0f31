// Parameter names through the runner: folded names reach the component, unknown names are
// warned about with the closest known names (a usage error with --strict), bad values name their
// parameter, and a component run by its ProgID gets its definition's defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "runner_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the runner on two small inputs that SetUp writes afresh for each test, and checks its exit
// code, standard output and standard error separately. The runs go from names that are accepted in
// another case, through misspelt names and bad values, to defaults that come from a component's
// definition. Exit codes carry meaning here: 0 for a run that finished, 1 for a bad value, 2 for a
// name refused under --strict.
class RunnerParameters : public testing::Test {
 protected:
  void SetUp() override {
    // Semicolons make the delimiter parameter matter: a reader splitting at commas would find one
    // column named "a;b".
    csv_ = write("t.csv", "a;b\n1;2\n");
    // The inner <b> shows which conversion ran: it is gone from the default output and kept with
    // Conversion=None.
    html_ = write("p.html", "<html><body><p>Assay <b>summary</b></p></body></html>\n");
  }

  std::string write(const std::string& name, const std::string& text) { return folder_.write(name, text); }
  // The common options come first, so args may open with another option such as --strict or with
  // the command itself.
  RunResult run(const std::string& args) {
    return runDravelin("--database '" DRAVELIN_SOURCE_DIR "/examples/database' --no-progress " + args);
  }

  testsupport::TempFolder folder_{"runner-parameters"};
  std::string csv_, html_;
};

TEST_F(RunnerParameters, FoldedNamesReachTheComponentAndReplaceItsDefaults) {
  for (const char* component :
       {"Korvath.DelimitedReader.1", "'Delimited Text Reader'", "Korvath.FileReader.1"}) {
    SCOPED_TRACE(component);
    RunResult r =
        run(std::string("run ") + component + " Source=" + csv_ + " hascolumnnames=true DELIMITER=';'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // This one line needs both parameters: without the column names "a;b" would be a data row, and
    // without the delimiter nothing would split.
    EXPECT_EQ(r.out, "{\"a\":\"1\",\"b\":\"2\"}\n");
    EXPECT_THAT(r.err, Not(HasSubstr("unknown parameter")));
  }
}

TEST_F(RunnerParameters, UnknownNamesAreWarnedAboutOrRefusedWhenStrict) {
  RunResult warned = run("run Korvath.DelimitedReader.1 Source=" + csv_ + " Delimeter=';' Zork=1");
  EXPECT_EQ(warned.exitCode, 0) << warned.err;
  EXPECT_THAT(warned.err,
              HasSubstr("warning: Korvath.DelimitedReader.1: unknown parameter 'Delimeter'; did you mean "
                        "'Delimiter'?\n"));
  // The line break straight after the name pins that 'Zork', close to no known name, gets no
  // suggestion.
  EXPECT_THAT(warned.err, HasSubstr("warning: Korvath.DelimitedReader.1: unknown parameter 'Zork'\n"));
  EXPECT_NE(warned.out, "");

  RunResult strict = run("--strict run Korvath.FileReader.1 Source=" + csv_ + " HasColumNames=true");
  EXPECT_EQ(strict.exitCode, 2);
  EXPECT_THAT(strict.err, HasSubstr("unknown parameter 'HasColumNames'; did you mean 'HasColumnNames'?"));
  // Empty output shows that the strict run stops before it writes any record.
  EXPECT_EQ(strict.out, "");

  // The file reader knows the names of the reader it chooses for the source.
  RunResult passedOn = run("--strict run Korvath.FileReader.1 Source=" + csv_ + " HasColumnNames=true");
  EXPECT_EQ(passedOn.exitCode, 0) << passedOn.err;
}

TEST_F(RunnerParameters, BadValuesNameTheirParameter) {
  RunResult r = run("run Korvath.DelimitedReader.1 Source=" + csv_ + " HasColumnNames=ture");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Illegal value 'ture' for parameter 'HasColumnNames' (expected a boolean)"));
  // Twenty nines are beyond the range of a 64-bit integer, so this covers overflow rather than bad
  // spelling.
  RunResult big = run("run Korvath.DelimitedReader.1 Source=" + csv_ + " TitleLines=99999999999999999999");
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_THAT(big.err, HasSubstr("for parameter 'TitleLines'"));
}

TEST_F(RunnerParameters, AProgIdGetsTheDefaultsOfItsDefinition) {
  RunResult byProgId = run("run Korvath.HTMLReader.1 Source=" + html_);
  RunResult byName = run("run 'HTML Reader' Source=" + html_);
  EXPECT_EQ(byProgId.exitCode, 0) << byProgId.err;
  EXPECT_EQ(byProgId.out, byName.out);
  // Equal outputs alone would also pass if neither run had applied the defaults; this and the next
  // check show that the conversion took place.
  EXPECT_THAT(byProgId.out, HasSubstr("\"Text\":"));
  EXPECT_THAT(byProgId.out, Not(HasSubstr("<b>")));
  // The command line still overrides a default.
  RunResult kept = run("run Korvath.HTMLReader.1 Source=" + html_ + " Conversion=None");
  EXPECT_THAT(kept.out, HasSubstr("<b>"));

  RunResult help = run("help Korvath.HTMLReader.1");
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_THAT(help.out, HasSubstr("defaults apply: when run by 'HTML Reader' or by 'Korvath.HTMLReader.1'"));
}

}  // namespace
