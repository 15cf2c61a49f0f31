/*
 * Hands argument lists straight to the command-line parser, without starting the runner, and
 * checks the stages, options and usage errors that come back. The learn command is read in two
 * steps: the general parser takes out the global options and leaves the other words in arguments,
 * which parseLearnArguments then reads. The failure tables pair an argument list with a fragment
 * of the message it must cause, so the rest of the wording stays free to change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command_line.h"
#include "learn_command.h"

using ::testing::HasSubstr;

namespace {

// Takes the strings by value because argv needs writable, null-terminated text. They go when parse
// returns, so the parsed result must not keep pointers into argv.
dravelin::CommandLine parse(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("dravelin")};
  for (auto& a : args) argv.push_back(a.data());
  return dravelin::parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, StagesParametersAndOptions) {
  // A parameter is split at its first equals sign only, so "XML Repeat Tag=rec=x" gives the value
  // "rec=x". The --checkpoint after the second component belongs to that stage, while --format and
  // --count apply to the whole run.
  auto cl =
      parse({"run", "Korvath.DelimitedReader.1", "Source=a.csv", "XML Repeat Tag=rec=x", "--format", "csv",
             "--then", "Korvath.DataCacheIO.1", "Mode=Writer", "--checkpoint", "save", "--count"});
  ASSERT_EQ(cl.stages.size(), 2u);
  EXPECT_EQ(cl.stages[0].component, "Korvath.DelimitedReader.1");
  ASSERT_EQ(cl.stages[0].params.size(), 2u);
  EXPECT_EQ(cl.stages[0].params[1].first, "XML Repeat Tag");
  EXPECT_EQ(cl.stages[0].params[1].second, "rec=x");
  EXPECT_EQ(cl.stages[1].checkpoint, "save");
  EXPECT_EQ(cl.output.format, dravelin::OutputFormat::kCsv);
  EXPECT_TRUE(cl.output.countOnly);
}

TEST(CommandLine, MistakesAreUsageErrors) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"run", "X.1", "Source=a", "Source=b"}, "given twice"},
      {{"run", "X.1", "Source"}, "NAME=VALUE"},
      {{"run", "X.1", "=v"}, "NAME=VALUE"},
      {{"run"}, "needs a component"},
      {{"run", "X.1", "--then"}, "needs a component"},
      {{"run", "X.1", "--format", "xml"}, "unknown output format"},
      {{"run", "X.1", "--checkpoint", "later"}, "save or restore"},
      {{"classes", "--frobnicate"}, "unknown option"},
      {{}, "no command"},
  };
  for (auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    try {
      parse(args);
      // FAIL returns from the test, so the first accepted mistake also ends the cases after it.
      FAIL() << "accepted";
    } catch (const dravelin::UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
}

TEST(CommandLine, AFileOrStandardInputFirstRunsTheFileReaderOnIt) {
  // The path must name a file that exists, since a word that is no file is taken as a command.
  for (std::string file : {std::string("-"), std::string(DRAVELIN_SOURCE_DIR) + "/examples/data/notes.txt"}) {
    SCOPED_TRACE(file);
    auto cl = parse({"--format", "tsv", file, "Maximum=2", "-o", "out.tsv"});
    EXPECT_EQ(cl.command, "run");
    ASSERT_EQ(cl.stages.size(), 1u);
    EXPECT_EQ(cl.stages[0].component, "Korvath.FileReader.1");
    // The file becomes the first parameter, ahead of those given on the command line.
    const std::vector<std::pair<std::string, std::string>> params{{"Source", file}, {"Maximum", "2"}};
    EXPECT_EQ(cl.stages[0].params, params);
    EXPECT_EQ(cl.outputPath, "out.tsv");
  }
  // The file is its Source already.
  EXPECT_THROW(parse({"-", "Source=x"}), dravelin::UsageError);
  // A word that is neither a command nor a file stays an unknown command.
  EXPECT_EQ(parse({"no-such-file.csv"}).command, "no-such-file.csv");
}

TEST(CommandLine, LearnReadsItsOwnWords) {
  // The empty name in "A,,B" is dropped, which leaves two features.
  auto cl = parse({"learn", "--name", "Models/M", "--category", "Activity", "--features", "A,,B", "--bins",
                   "4", "Korvath.DelimitedReader.1", "Source=a.csv", "--format", "csv"});
  EXPECT_EQ(cl.command, "learn");
  EXPECT_EQ(cl.output.format, dravelin::OutputFormat::kCsv);  // a global option among them
  dravelin::LearnOptions o = dravelin::parseLearnArguments(cl.arguments);
  EXPECT_EQ(o.modelName, "Models/M");
  EXPECT_EQ(o.source.component, "Korvath.DelimitedReader.1");
  ASSERT_EQ(o.source.params.size(), 1u);
  EXPECT_EQ(o.learner.features.size(), 2u);
  EXPECT_EQ(o.learner.binCount, 4);
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--name", "M", "--category", "C"}, "needs a component"},
      {{"--category", "C", "X.1"}, "needs --name"},
      {{"--name", "M", "X.1"}, "--category NAME"},
      {{"--name", "M", "--category", "C", "--bins", "0", "X.1"}, "at least 1"},
      {{"--name", "M", "--category", "C", "X.1", "--depth", "2"}, "unknown option '--depth'"},
      {{"--name"}, "needs a value"},
  };
  for (auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    try {
      dravelin::parseLearnArguments(args);
      FAIL() << "accepted";
    } catch (const dravelin::UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
}

TEST(CommandLine, TheSameNameMayBeGivenToDifferentStages) {
  auto cl = parse({"run", "A.1", "Source=x", "--then", "B.1", "Source=y"});
  EXPECT_EQ(cl.stages[1].params[0].second, "y");
}

}  // namespace
