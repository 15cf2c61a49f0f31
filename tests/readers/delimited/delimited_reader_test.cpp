/*
 * Checks the delimited text reader from outside: each test writes small inputs to a scratch
 * folder, runs the reader with a list of parameters and compares the records, comments or failure
 * text that come back. Most tests go through the fixture's read or failure, which put the input
 * file in front of the given parameters. valuesOf and namesOf then reduce a run to plain string
 * lists that the matchers can compare. Tests on several files, a shared context or keyed lookup
 * call the harness or the reader directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "tests/readers/delimited/reader_harness.h"

using namespace delimited_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Texts = std::vector<std::string>;

/// The values of each passed record in property order.
std::vector<Texts> valuesOf(const ReaderRun& run) {
  // One row for each passed record, empty for a record without properties, so such a record still
  // counts in the comparison. A property with several values adds them one after another, and the
  // row no longer shows where one property ends and the next begins.
  std::vector<Texts> out;
  for (const Record& r : run.passed()) {
    Texts row;
    for (const std::string& name : r.names)
      for (const std::string& v : r.cells.at(name).values) row.push_back(v);
    out.push_back(row);
  }
  return out;
}

// Names come in the order the record holds them, so a test using this also fixes the order of
// properties.
std::vector<Texts> namesOf(const ReaderRun& run) {
  std::vector<Texts> out;
  for (const Record& r : run.passed()) out.push_back(r.names);
  return out;
}

// The test framework builds a new fixture for each test, so no test sees the scratch files of
// another.
class DelimitedReaderTest : public ::testing::Test {
 protected:
  // The list is taken by value, so the Source entry added here does not reach the caller's list
  // and one const list can serve many cases. Calls within a test all use the name input.txt, so
  // only the latest content matters.
  ReaderRun read(const std::string& content, Params params = {}) {
    params.insert(params.begin(), {"Source", dir.write("input.txt", content)});
    return runReader(params);
  }
  // Gives the failure's text, or an empty string when the read succeeds. Comparing with an empty
  // string is therefore how a test says that nothing failed.
  std::string failure(const std::string& content, Params params = {}) {
    params.insert(params.begin(), {"Source", dir.write("input.txt", content)});
    return failureOf(params);
  }
  ScratchDir dir;
};

// One input text and the values it must give. The text may hold line breaks inside quotes, but it
// must make exactly one record.
struct SplitCase {
  const char* what;
  std::string line;
  Params params;
  Texts values;
};

// Quotes count only where a value begins: \"ab\"cd loses its quotes and gives abcd, while a\"b
// keeps its quote as text. A delimiter at the end of the line opens one more, empty value, so a,b,
// gives three values. Trimming takes blanks outside quotes only.
TEST_F(DelimitedReaderTest, SplitsQuotedTrimmedAndPlainValues) {
  const Params comma{{"Delimiter", ","}};
  const Params trim{{"Delimiter", ","}, {"TrimWhitespace", "true"}};
  const SplitCase cases[] = {
      {"quoted delimiter", "\"b,c\",x\n", comma, {"b,c", "x"}},
      {"doubled quotes", "\"say \"\"hi\"\"\"\n", comma, {"say \"hi\""}},
      {"text after the closing quote", "\"ab\"cd,e\n", comma, {"abcd", "e"}},
      {"trailing delimiter", "a,b,\n", comma, {"a", "b", ""}},
      {"empty quoted value", "1,\"\",3\n", comma, {"1", "", "3"}},
      {"quote inside an unquoted value", "a\"b,c\n", comma, {"a\"b", "c"}},
      {"untrimmed blanks", " x , y\n", comma, {" x ", " y"}},
      {"trimmed blanks", " x ,\t y \n", trim, {"x", "y"}},
      {"quoted blanks survive trimming", "\" x \", y\n", trim, {" x ", "y"}},
      {"runs of spaces", "a   b  c \n", {{"Delimiter", "space"}}, {"a", "b", "c", ""}},
      {"quoted line break", "\"one\ntwo\",x\n", comma, {"one\ntwo", "x"}},
      {"quoted empty continuation", "\"one\n\ntwo\"\n", comma, {"one\n\ntwo"}},
      {"last line without line feed", "p,q", comma, {"p", "q"}},
      {"tab by default", "a,b\tc\n", {}, {"a,b", "c"}},
      // Lines longer than the eight units scanned at a time.
      {"long plain line",
       "alpha,beta,gamma,delta,epsilon\n",
       comma,
       {"alpha", "beta", "gamma", "delta", "epsilon"}},
      {"delimiters at the ends of scanned runs", "1234567,9012345,\n", comma, {"1234567", "9012345", ""}},
      {"quote late in a long line", "alpha,beta,gamma,\"d,e\"\n", comma, {"alpha", "beta", "gamma", "d,e"}},
      {"quote inside a long unquoted value", "alphabetagamma\"x,y\n", comma, {"alphabetagamma\"x", "y"}},
      {"delimiters in the last units of a long line", "abcdefghij,k,l\n", comma, {"abcdefghij", "k", "l"}},
      {"quote in the last units of a long line", "abcdefghijk\"l,m\n", comma, {"abcdefghijk\"l", "m"}},
      {"quote opening in the last units of a long line",
       "alpha,beta,\"gam\nma\",z\n",
       comma,
       {"alpha", "beta", "gam\nma", "z"}},
      {"long line trimmed", "  alpha  ,\tbeta gamma   ,  \n", trim, {"alpha", "beta gamma", ""}},
      {"non-ASCII in a long line",
       "\xc3\xa9t\xc3\xa9,caf\xc3\xa9 cr\xc3\xa8me,\xe2\x82\xac\n",
       comma,
       {"\xc3\xa9t\xc3\xa9", "caf\xc3\xa9 cr\xc3\xa8me", "\xe2\x82\xac"}},
  };
  // ElementsAre with a single argument demands exactly one record. A quoted line break that
  // wrongly ended the record would fail here even if the pieces held the right text.
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(valuesOf(read(c.line, c.params)), ElementsAre(c.values));
  }
}

// An empty line in the body is not skipped. It gives a record with no properties, which keeps
// records in step with the lines of the file.
TEST_F(DelimitedReaderTest, EmptyLineIsARecordWithoutValues) {
  ReaderRun run = read("a,b\n\n1,2\n", {{"HasColumnNames", "true"}, {"Delimiter", "comma"}});
  EXPECT_THAT(valuesOf(run), ElementsAre(Texts{}, Texts{"1", "2"}));
  // With AddEmptyProperties each named column gets a property even when the line has no value for
  // it. Type -1 in a collected cell stands for such a property without a value.
  run = read("a,b\n\n1\n",
             {{"HasColumnNames", "true"}, {"Delimiter", "comma"}, {"AddEmptyProperties", "true"}});
  ASSERT_EQ(run.passed().size(), 2u);
  EXPECT_THAT(run.passed()[0].names, ElementsAre("a", "b"));
  EXPECT_EQ(run.passed()[0].cells.at("a").type, -1);
  EXPECT_EQ(run.passed()[1].cells.at("a").values, Texts{"1"});
  // The line holds only 1, so a takes it and b is added without a value.
  EXPECT_EQ(run.passed()[1].cells.at("b").type, -1);
}

TEST_F(DelimitedReaderTest, JoinedLineCountsOnce) {
  // Line 2 spans two physical lines, so the comment declared for line 3 is the fourth one.
  ReaderRun run = read("h\n\"x\ny\"\nnote\nz\n", {{"CommentLines", "3"}, {"Delimiter", ","}});
  // The quoted value keeps its line break as part of the text, and the comment line is taken out
  // of the records.
  EXPECT_THAT(valuesOf(run), ElementsAre(Texts{"h"}, Texts{"x\ny"}, Texts{"z"}));
  EXPECT_THAT(run.comments(), ElementsAre("note"));
  EXPECT_THAT(failure("a\n\"x\ny\"\n\"open\n", {{"Delimiter", ","}}),
              StartsWith("Found quoted value with no closing quote in line 3: [\"open]"));
}

// A delimiter may be given as a character, as a name in either case, or left to detection. Where a
// line holds two candidates once each, tab wins over comma and comma over semicolon. Detection
// ignores candidates inside quotes, which is why the blank splits \"x,y\" z.
TEST_F(DelimitedReaderTest, DelimiterNamesAndDetection) {
  struct Case {
    const char* what;
    std::string delimiter;
    std::string line;
    Texts values;
  } cases[] = {
      {"a single character", "|", "a|b,c\n", {"a", "b,c"}},
      {"a name in capitals", "COMMA", "a,b\n", {"a", "b"}},
      {"semicolon by name", "semicolon", "a;b\n", {"a", "b"}},
      {"detected comma before semicolon", "FigureOut", "a,b;c\n", {"a", "b;c"}},
      {"detected tab before comma", "figureout", "a\tb,c\n", {"a", "b,c"}},
      {"quoted comma is no delimiter", "", "\"x,y\" z\n", {"x,y", "z"}},
      {"none present gives tab", "FigureOut", "abc\n", {"abc"}},
      {"colon", "FigureOut", "a:b\n", {"a", "b"}},
  };
  // Each line is read without column names, so the line that detection looks at is also the one
  // record compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(valuesOf(read(c.line, {{"Delimiter", c.delimiter}})), ElementsAre(c.values));
  }
}

// The folder holds a tab file and a comma file. A delimiter carried over from the first would
// leave p,q as one name, so the test fails unless detection starts again for each source.
TEST_F(DelimitedReaderTest, DelimiterDecidedPerSource) {
  std::string tabs = dir.write("a.tsv", "x\ty\n1\t2\n");
  std::string commas = dir.write("b.csv", "p,q\n3,4\n");
  // Naming the folder as Source reads both files, and the expected order puts a.tsv before b.csv.
  ReaderRun run = runReader({{"Source", dir.path("")}, {"HasColumnNames", "true"}});
  EXPECT_THAT(namesOf(run), ElementsAre(Texts{"x", "y"}, Texts{"p", "q"}));
  EXPECT_THAT(valuesOf(run), ElementsAre(Texts{"1", "2"}, Texts{"3", "4"}));
}

TEST_F(DelimitedReaderTest, TitleCommentAndNamesLines) {
  const std::string file = "Title A\nTitle B\nid,name\n1,x\n2,y\n3,z\n";
  ReaderRun run = read(file, {{"TitleLines", "2"}, {"HasColumnNames", "true"}});
  EXPECT_THAT(namesOf(run), ElementsAre(Texts{"id", "name"}, Texts{"id", "name"}, Texts{"id", "name"}));
  // Counts the run's records before the filter for passed ones, so title and names lines must not
  // appear under another outcome either.
  EXPECT_EQ(run.records.size(), 3u);
  EXPECT_THAT(run.comments(), ElementsAre("Title A", "Title B"));

  // AllLines gathers the whole file into one record, where each property holds its column's values
  // from top to bottom.
  run = read(file, {{"TitleLines", "2"}, {"HasColumnNames", "true"}, {"AllLines", "true"}});
  ASSERT_EQ(run.passed().size(), 1u);
  EXPECT_THAT(run.passed()[0].cells.at("id").values, ElementsAre("1", "2", "3"));
  EXPECT_THAT(run.passed()[0].cells.at("name").values, ElementsAre("x", "y", "z"));

  // Comment line numbers count from the top of the file with the names line included, so the range
  // 2-3 covers the two lines after it.
  run = read("id,name\n# one\n# two\n1,x\n", {{"CommentLines", "2-3"}, {"HasColumnNames", "true"}});
  EXPECT_THAT(namesOf(run), ElementsAre(Texts{"id", "name"}));
  EXPECT_THAT(run.comments(), ElementsAre("# one", "# two"));
}

// The three runs share one context, where the comments are left for the host. Within a run they
// add up; a run that declares comment lines starts the list again.
TEST_F(DelimitedReaderTest, CommentsGatherAcrossRecordsAndStartAfreshPerRun) {
  auto context = quorl::CContext::newInstance();
  std::string file = dir.write("c.txt", "T1\na\nb\n");
  ReaderRun first = runReader({{"Source", file}, {"TitleLines", "1"}}, context);
  ReaderRun second = runReader({{"Source", file}, {"TitleLines", "1"}}, context);
  // Adding to the earlier list would give T1 twice here.
  EXPECT_THAT(second.comments(), ElementsAre("T1"));
  // Without declared comment lines nothing is removed, and the line types of the earlier run
  // are gone: line 1 is data again.
  ReaderRun third = runReader({{"Source", file}}, context);
  EXPECT_THAT(third.comments(), ElementsAre("T1"));
  EXPECT_THAT(valuesOf(third), ElementsAre(Texts{"T1"}, Texts{"a"}, Texts{"b"}));
}

TEST_F(DelimitedReaderTest, ColumnNamesAndTypes) {
  // A column without a name is named by its position, so the second becomes Column2. y[1] and y[2]
  // become one property y with two values. z[a] has no number in its brackets and [1] has nothing
  // before them, so both stay as ordinary names.
  ReaderRun run = read("x,,y[1],y[2],z[a],[1]\n1,2,3,4,5,6\n", {{"HasColumnNames", "true"}});
  ASSERT_EQ(run.passed().size(), 1u);
  const Record& r = run.passed()[0];
  EXPECT_THAT(r.names, ElementsAre("x", "Column2", "y", "z[a]", "[1]"));
  EXPECT_THAT(r.cells.at("y").values, ElementsAre("3", "4"));

  // Values beyond the names are numbered; the types line is read and not stored.
  auto reader = newReader();
  // The reader is made by the test and passed in, because its column types are asked for after the
  // run.
  run = runReader(*reader, {{"Source", dir.write("t.csv", "a,b\nInteger,,Double\n1,2,3\n")},
                            {"HasColumnNames", "true"},
                            {"HasColumnTypes", "true"}});
  EXPECT_THAT(namesOf(run), ElementsAre(Texts{"a", "b", "Column3"}));
  // The types line has three entries for two names. Its empty middle entry counts as string, and
  // the third is kept for the unnamed column.
  EXPECT_THAT(reader->columnTypes(),
              ElementsAre(quorl::kIntegerType, quorl::kStringType, quorl::kDoubleType));
}

// A line's own length decides its record: short lines leave out the missing properties, and a
// fourth value under three names becomes Column4.
TEST_F(DelimitedReaderTest, RaggedLinesAreAllRead) {
  ReaderRun run = read("a,b,c\n1\n1,2,3,4\n\n1,2\n", {{"HasColumnNames", "true"}});
  EXPECT_THAT(namesOf(run),
              ElementsAre(Texts{"a"}, Texts{"a", "b", "c", "Column4"}, Texts{}, Texts{"a", "b"}));
}

TEST_F(DelimitedReaderTest, UndefinedValues) {
  // Two columns share the name x, so each record shows how an undefined value and a real one
  // combine in one property. The comparison minds case: na is kept as text.
  ReaderRun run = read("x,x,y\nNA,1,na\n1,NA,NA\n", {{"HasColumnNames", "true"}, {"UndefinedString", "NA"}});
  ASSERT_EQ(run.passed().size(), 2u);
  const Record& first = run.passed()[0];
  EXPECT_THAT(first.cells.at("x").values, ElementsAre("1"));  // defined empty, then given 1
  EXPECT_EQ(first.cells.at("y").values, Texts{"na"});
  const Record& second = run.passed()[1];
  // The order matters. An undefined value that comes after a real one is kept as a null item,
  // unlike in the first record, where it came first and left no trace in the list.
  EXPECT_THAT(second.cells.at("x").values, ElementsAre("1", "<null>"));
  EXPECT_EQ(second.cells.at("y").type, -1);

  // The same in lines long enough for the wide scan.
  run = read("first,second,third\nNA,some longer text,NA\n",
             {{"HasColumnNames", "true"}, {"Delimiter", ","}, {"UndefinedString", "NA"}});
  ASSERT_EQ(run.passed().size(), 1u);
  EXPECT_EQ(run.passed()[0].cells.at("first").type, -1);
  EXPECT_EQ(run.passed()[0].cells.at("second").values, Texts{"some longer text"});
  EXPECT_EQ(run.passed()[0].cells.at("third").type, -1);

  // The word emptystring makes empty values the undefined ones, so the value before the comma
  // gives a property without a value.
  run = read("a,b\n,1\n", {{"HasColumnNames", "true"}, {"UndefinedString", "emptystring"}});
  EXPECT_EQ(run.passed().at(0).cells.at("a").type, -1);
  EXPECT_EQ(run.passed().at(0).cells.at("b").values, Texts{"1"});
}

// Splitting inside a cell and repeated column names feed the same list: 1;2;3 gives three items
// and the second column a adds 4 as the fourth.
TEST_F(DelimitedReaderTest, MultiValuedCells) {
  ReaderRun run =
      read("a,a\n1;2;3,4\n", {{"HasColumnNames", "true"}, {"MultipleValueDelimiter", "semicolon"}});
  const Cell& a = run.passed().at(0).cells.at("a");
  EXPECT_EQ(a.type, quorl::kStringArrayType);
  EXPECT_THAT(a.values, ElementsAre("1", "2", "3", "4"));
  // None turns item splitting off, so the semicolon stays in the text.
  run = read("a\n1;2\n", {{"HasColumnNames", "true"}, {"MultipleValueDelimiter", "None"}});
  EXPECT_EQ(run.passed().at(0).cells.at("a").values, Texts{"1;2"});
  run = read("a\n1|2\n", {{"HasColumnNames", "true"}, {"MultipleValueDelimiter", "|"}});
  EXPECT_THAT(run.passed().at(0).cells.at("a").values, ElementsAre("1", "2"));
}

TEST_F(DelimitedReaderTest, ArrayStrings) {
  // The four cells mark the border of what counts as an array: two rows do, one row of two items
  // does, while a lone item in double brackets and a list in single brackets stay strings.
  ReaderRun run = read("a\tb\tc\td\n[[1;2][3;4]]\t[[1;2]]\t[[5]]\t[1;2]\n",
                       {{"HasColumnNames", "true"}, {"ParseNDimensionalArrayStrings", "true"}});
  const Record& r = run.passed().at(0);
  EXPECT_EQ(r.cells.at("a").type, quorl::kNDimensionalArrayType);
  EXPECT_EQ(r.text("a"), "[[1;2][3;4]]");
  EXPECT_EQ(r.cells.at("b").type, quorl::kNDimensionalArrayType);
  EXPECT_EQ(r.cells.at("c").type, quorl::kStringType);
  EXPECT_EQ(r.cells.at("d").type, quorl::kStringType);
  // Without the parameter the same text is an ordinary string.
  run = read("a\n[[1;2][3;4]]\n", {{"HasColumnNames", "true"}});
  EXPECT_EQ(run.passed().at(0).cells.at("a").type, quorl::kStringType);
}

TEST_F(DelimitedReaderTest, ParameterFailures) {
  // first must stand in the opening line of the message; context, the method the failure passed
  // through, may stand anywhere in it.
  struct Case {
    const char* what;
    Params params;
    std::string first;
    std::string context;
  } cases[] = {
      {"comment range to the end",
       {{"CommentLines", "2-"}},
       "Cannot use comment to end of file",
       "DelimitedReader::onInitialize"},
      {"negative title lines", {{"TitleLines", "-1"}}, "'TitleLines'", "DelimitedReader::onInitialize"},
      {"unknown item delimiter",
       {{"MultipleValueDelimiter", "pipe"}},
       "'MultipleValueDelimiter'",
       "DelimitedReader::onInitialize"},
      {"unknown delimiter word",
       {{"Delimiter", "pipe"}},
       "Invalid delimiter code 'pipe'.  Valid values are: any single character, 'tab', 'space', or 'comma'.",
       "DelimitedReader::FigureOutDelimiter"},
      // Letters and digits alone are a misspelt name, not a delimiter of several characters.
      {"unknown delimiter word with digits",
       {{"Delimiter", "tab2"}},
       "Invalid delimiter code 'tab2'.",
       "DelimitedReader::FigureOutDelimiter"},
      {"delimiter holding a line break",
       {{"Delimiter", ",\r"}},
       "'Delimiter'",
       "DelimitedReader::onInitialize"},
      {"quote of two characters",
       {{"QuoteCharacter", "''"}},
       "'QuoteCharacter'",
       "DelimitedReader::onInitialize"},
      {"empty quote", {{"QuoteCharacter", ""}}, "'QuoteCharacter'", "DelimitedReader::onInitialize"},
      {"escape equal to the quote",
       {{"QuoteCharacter", "'"}, {"EscapeCharacter", "'"}},
       "'EscapeCharacter'",
       "DelimitedReader::onInitialize"},
      {"escape equal to the delimiter",
       {{"Delimiter", "comma"}, {"EscapeCharacter", ","}},
       "'EscapeCharacter'",
       "DelimitedReader::onInitialize"},
      {"quote equal to the delimiter",
       {{"Delimiter", ";"}, {"QuoteCharacter", ";"}},
       "'QuoteCharacter'",
       "DelimitedReader::onInitialize"},
      {"negative header lines", {{"HeaderLines", "-1"}}, "'HeaderLines'", "DelimitedReader::onInitialize"},
      {"no header lines but names",
       {{"HeaderLines", "0"}, {"HasColumnNames", "true"}},
       "'HeaderLines'",
       "DelimitedReader::onInitialize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = failure("a,b\n1,2\n", c.params);
    // Cuts the text at its first line break. Without one, find gives npos and substr returns the
    // whole text, so messages of one line work too.
    EXPECT_THAT(text.substr(0, text.find('\n')), HasSubstr(c.first));
    EXPECT_THAT(text, HasSubstr(c.context));
  }
  // The message must also quote the rejected value. ADD_FAILURE marks the test as failed if the
  // read throws nothing.
  try {
    read("a\n", {{"TitleLines", "-3"}});
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("'-3'"));
  }
}

TEST_F(DelimitedReaderTest, BadInputNamesTheFile) {
  // The literal is in two pieces because a hex escape takes every hex digit that follows. Joined
  // up, \\x07d would be read as one escape and not as code 7 and the letter d.
  std::string binary = failure(
      "a\nb\nc\x07"
      "d\n");
  EXPECT_THAT(binary, StartsWith("Found binary character (code 7) at line 3.\n"));
  // A NUL byte is named by its code, and the message goes on past it.
  std::string nul = failure(std::string("a\nb\0c\n", 6));
  // The input above is built with its length, 6, because a string made from the literal alone
  // would end at the NUL.
  EXPECT_THAT(nul, StartsWith("Found binary character (code 0) at line 2.\n"));
  EXPECT_THAT(nul, HasSubstr("input.txt"));
  EXPECT_THAT(binary, HasSubstr("DelimitedReader::CheckLegalFormat"));
  EXPECT_THAT(binary, HasSubstr("input.txt"));
  // The check covers the first 100 lines only, and can be turned off.
  std::string late(100, '\n');
  EXPECT_EQ(failure(late + "\x01\n"), "");
  EXPECT_EQ(failure("a\x02\n", {{"CheckSyntax", "false"}}), "");

  std::string unclosed = failure("a,b\n1,\"never closed\n2,3\n", {{"Delimiter", ","}});
  EXPECT_THAT(unclosed,
              StartsWith("Found quoted value with no closing quote in line 2: [1,\"never closed\n2,3]\n"));
  EXPECT_THAT(unclosed, HasSubstr("DelimitedReader::ProcessLineIntoValues"));
  EXPECT_THAT(unclosed, HasSubstr("input.txt"));
}

TEST_F(DelimitedReaderTest, RecordLimitCountsOnlyRecordsMade) {
  // The title line does not use up the limit: two records are still made, and the line c is left
  // out.
  ReaderRun run = read("T\na\nb\nc\n", {{"Maximum", "2"}, {"TitleLines", "1"}});
  EXPECT_THAT(valuesOf(run), ElementsAre(Texts{"a"}, Texts{"b"}));
  // An empty file is no failure; it just gives no records.
  run = read("", {{"Maximum", "2"}});
  EXPECT_TRUE(run.passed().empty());
}

void addZipMember(zip_t* archive, const char* name, const std::string& text) {
  // libzip reads the buffer when the archive is closed, so it must outlive the call.
  static std::vector<std::unique_ptr<std::string>> keep;
  // Each string lives in its own heap block, so its address holds when the vector grows. Short
  // strings stored in the vector itself would move along with their characters and leave libzip an
  // old pointer.
  keep.push_back(std::make_unique<std::string>(text));
  // The final 0 tells libzip not to free the buffer, which still belongs to keep.
  zip_source_t* source = zip_source_buffer(archive, keep.back()->data(), keep.back()->size(), 0);
  ASSERT_NE(source, nullptr);
  ASSERT_GE(zip_file_add(archive, name, source, ZIP_FL_OVERWRITE), 0);
}

// Delimiter and names must be decided again for each member. The first splits on tabs, so one, two
// stays one value; the second splits on commas, so x y does.
TEST_F(DelimitedReaderTest, ZipMembersHaveTheirOwnShape) {
  std::string path = dir.path("two.zip");
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  addZipMember(archive, "first.tsv", "id\tname\n1\tone, two\n2\tthree\n");
  addZipMember(archive, "second.csv", "code,label,extra\nA,x y,\n");
  // Closing writes the archive to disk, so it has to come before the reader opens the path.
  ASSERT_EQ(zip_close(archive), 0);

  ReaderRun run = runReader({{"Source", path}, {"HasColumnNames", "true"}, {"Delimiter", "FigureOut"}});
  EXPECT_THAT(namesOf(run),
              ElementsAre(Texts{"id", "name"}, Texts{"id", "name"}, Texts{"code", "label", "extra"}));
  EXPECT_THAT(valuesOf(run), ElementsAre(Texts{"1", "one, two"}, Texts{"2", "three"}, Texts{"A", "x y", ""}));

  // ZIP_TRUNCATE drops the members of the first archive, so only the two added below are read.
  archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  addZipMember(archive, "good.csv", "a,b\n1,2\n");
  addZipMember(archive, "bad.csv", "a,b\n\x03,2\n");
  ASSERT_EQ(zip_close(archive), 0);
  // The fault is in the second member, and the message must name that member and not just the
  // archive.
  std::string text = failureOf({{"Source", path}, {"HasColumnNames", "true"}});
  EXPECT_THAT(text, StartsWith("Found binary character"));
  EXPECT_THAT(text, HasSubstr("zip member \"bad.csv\""));
}

// The reader has neither an index nor a context here. Lookups must answer with kNoKey, a count of
// 0 and untouched results, and must not throw.
TEST_F(DelimitedReaderTest, KeyedLookupBeforeAnIndexFindsNothing) {
  auto reader = newReader();
  auto key = quorl::CPropertyCollection::newInstance();
  quorl::Ptr<quorl::iDataRecord> one;
  quorl::Array<quorl::Ptr<quorl::iDataRecord>> many;
  EXPECT_EQ(reader->getDataByKey(key.get(), many), quorl::iIndexData::kNoKey);
  EXPECT_TRUE(many.empty());
  EXPECT_EQ(reader->getNextDataByKey(key.get(), one), quorl::iIndexData::kNoKey);
  EXPECT_EQ(one.get(), nullptr);
  EXPECT_EQ(reader->getDataCountByKey(key.get()), 0);
  EXPECT_EQ(reader->resetKey(), quorl::iIndexData::kNoKey);
  try {
    // Building an index does need a context. The null one must come back as a library exception
    // that names the method.
    reader->createIndex(nullptr, {}, false, quorl::StringValue::classTag(), false, false);
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("DelimitedReader::createIndex: Dravelin exception caught"));
  }
}

// The object comes from the class registry by its name and must answer to the index and file
// reader interfaces as well as to its own class.
TEST(DelimitedReaderClass, MadeByProgIdAndNotCopied) {
  quorl::Object* made = quorl::newInstance("Korvath.DelimitedReader.1");
  ASSERT_NE(made, nullptr);
  quorl::Ptr<CDelimitedReader> reader(quorl::as<CDelimitedReader>(made));
  ASSERT_TRUE(reader);
  EXPECT_NE(quorl::as<quorl::iIndexData>(made), nullptr);
  EXPECT_NE(quorl::as<quorl::CFileDataReader>(made), nullptr);
  quorl::Object* copy = nullptr;
  // clone refuses by returning null. A caller that wants a copy must test the result, as no
  // exception tells it.
  EXPECT_NO_THROW(copy = reader->clone());
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
