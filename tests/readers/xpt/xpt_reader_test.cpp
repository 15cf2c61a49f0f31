// CXPTReader over transport files built byte by byte: the calls of a run, the modes, the padding
// of the descriptions, the values, the end of the data, members, several files, the record
// limit and the failures.
#include "readers/xpt/xpt_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorl/value.h"
#include "xpt_file_builder.h"
#include "xpt_reader_harness.h"

namespace xpt_reader_test {
namespace {

using ::testing::HasSubstr;
using xpt::testing::atPosition;
using xpt::testing::BuiltVariable;
using xpt::testing::characterVariable;
using xpt::testing::numericVariable;
using xpt::testing::XptFileBuilder;

using Rows = std::vector<std::vector<std::string>>;

// A shorter length has to match the one declared for the variable that receives the bytes, as in
// num(-2, 4) for a four-byte variable.
std::string num(double value, std::size_t length = 8) { return XptFileBuilder::numeric(value, length); }

// A file of one member, its observations and the blank padding of the last record.
std::string oneMember(const std::vector<BuiltVariable>& variables, const Rows& rows,
                      const std::string& name = "DATA") {
  XptFileBuilder builder;
  builder.library().member(name, variables);
  for (const auto& row : rows) builder.observation(row);
  builder.padToRecord();
  return builder.bytes();
}

// Positions follow from the lengths in this order: NAME takes bytes 0 to 11, WEIGHT 12 to 15, and
// BORN starts at 16, the position the listing test expects. Changing a length or the order here
// moves that expectation. Only NAME has an informat and only BORN a date format, so the full
// listing shows both the filled and the empty case.
std::vector<BuiltVariable> describedVariables() {
  BuiltVariable name = characterVariable("NAME", 12);
  name.label = "Name of the subject";
  name.informat = "$CHAR";
  BuiltVariable born = numericVariable("BORN", 8, "DATE");
  born.label = "Birth date";
  return {name, numericVariable("WEIGHT", 4), born};
}

// The file holds no observations, so the records can only come from the variable descriptions.
// Outcome and state are checked together because an outcome of 0 is ambiguous by itself: the
// header pass returns 0 with more to come, while the last call returns 0 with the state done.
TEST(XptReaderTest, VariableListingCallByCall) {
  ScratchDir dir;
  const std::string file = dir.write("vars.xpt", oneMember(describedVariables(), {}));
  const std::vector<std::string> brief = {"Variable Index", "Variable", "Type", "Len",
                                          "Position",       "Format",   "Label"};
  std::vector<std::string> full = brief;
  for (const char* name : {"FormatFieldLength", "FormatNumDecimals", "Justification", "InputFormat",
                           "InformatLength", "InformatNumDecimals", "DateTimeFormat"})
    full.emplace_back(name);
  struct Case {
    const char* whatToRead;
    std::vector<std::string> names;
  };
  // The third case repeats the full listing in another letter case, which must select the same
  // mode.
  for (const Case& c : {Case{"Variable Information", brief}, Case{"Full Variable Information", full},
                        Case{"full VARIABLE information", full}}) {
    SCOPED_TRACE(c.whatToRead);
    const ReaderRun result = run({{"Source", file}, {"What to Read", c.whatToRead}});
    EXPECT_EQ(result.initialState, quorl::kStateMore);
    ASSERT_EQ(result.calls.size(), 5u);
    // The header pass, one record per variable, then the end.
    const int outcomes[] = {0, 1, 1, 1, 0};
    const quorl::ComponentState states[] = {quorl::kStateMore, quorl::kStateMore, quorl::kStateMore,
                                            quorl::kStateMore, quorl::kStateDone};
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(result.calls[i].outcome, outcomes[i]) << "call " << i;
      EXPECT_EQ(result.calls[i].state, states[i]) << "call " << i;
    }
    // The member's name comes as one more column after those of the mode, which makes eight names
    // for the brief listing and fifteen for the full one.
    std::vector<std::string> names = c.names;
    names.emplace_back("Member");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(result.calls[i].names, names);

    const Record& nameRecord = result.calls[1];
    EXPECT_EQ(nameRecord["Variable Index"].type, quorl::kIntegerType);
    EXPECT_EQ(nameRecord["Variable Index"].text, "1");
    EXPECT_EQ(nameRecord["Variable"].text, "NAME");
    EXPECT_EQ(nameRecord["Type"].text, "Char");
    EXPECT_EQ(nameRecord["Len"].text, "12");
    EXPECT_EQ(nameRecord["Position"].text, "0");
    EXPECT_EQ(nameRecord["Label"].text, "Name of the subject");
    EXPECT_EQ(nameRecord["Member"].text, "DATA");
    const Record& bornRecord = result.calls[3];
    EXPECT_EQ(bornRecord["Type"].text, "Num");
    EXPECT_EQ(bornRecord["Position"].text, "16");
    EXPECT_EQ(bornRecord["Format"].text, "DATE");
    // Seven names mean the brief listing and fourteen the full one, so the size tells them apart
    // whatever the letter case of the mode. The brief records lack the columns read below.
    if (c.names.size() == full.size()) {
      EXPECT_EQ(nameRecord["InputFormat"].text, "$CHAR   ");  // as stored, not trimmed
      EXPECT_EQ(nameRecord["DateTimeFormat"].type, quorl::kStringType);
      // A variable without a date format gives an empty string here, not a missing value.
      EXPECT_EQ(nameRecord["DateTimeFormat"].text, "");
      EXPECT_EQ(bornRecord["DateTimeFormat"].text, "%m/%d/%Y");
      EXPECT_EQ(bornRecord["FormatFieldLength"].type, quorl::kIntegerType);
    }
  }
}

TEST(XptReaderTest, WhatToReadSelectsObservationsByDefaultAndInAnyCase) {
  ScratchDir dir;
  const std::string file = dir.write("obs.xpt", oneMember({numericVariable("X")}, {{num(4)}, {num(5)}}));
  // The empty setting falls back to observations, and blanks around the word are ignored just as
  // its letter case is.
  for (const char* whatToRead : {"", "Observations", "observations", " OBSERVATIONS "}) {
    SCOPED_TRACE(whatToRead);
    const std::vector<Record> records = readFile(file, whatToRead);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].names, (std::vector<std::string>{"X", "Member"}));
    EXPECT_EQ(records[1]["X"].number, 5);
  }
  // An unknown mode is refused by onInitialize rather than by the first processing call, and the
  // message repeats both the value and the parameter's name.
  const std::string failure = failureOf({{"Source", file}, {"What to Read", "Rows"}});
  EXPECT_THAT(failure, HasSubstr("Illegal value 'Rows' for parameter 'What to Read'"));
  EXPECT_THAT(failure, HasSubstr("XPTReader::onInitialize: Dravelin exception caught"));
}

// The counts not worked out below behave the same way: 1 description needs 20 bytes of padding, 3
// need 60 (420 up to 480) and 8 need none (1120 is 14 records). Skipping too much or too little
// would start the observations at the wrong byte, and the values would no longer decode to 10, 11
// and so on.
TEST(XptReaderTest, DescriptionsArePaddedBackToTheRecordGrid) {
  // 140-byte descriptions: 2 are followed by 40 bytes of padding, 4 by none, 5 by 20.
  for (int count : {1, 2, 3, 4, 5, 8}) {
    SCOPED_TRACE(count);
    std::vector<BuiltVariable> variables;
    std::vector<std::string> row;
    for (int i = 0; i < count; ++i) {
      variables.push_back(numericVariable("V" + std::to_string(i + 1)));
      row.push_back(num(10 + i));
    }
    ScratchDir dir;
    // The row is written twice and the second copy is checked, so an error in the observation's
    // length shows up as well as one in its start.
    const std::vector<Record> records = readFile(dir.write("pad.xpt", oneMember(variables, {row, row})));
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].names.size(), static_cast<std::size_t>(count + 1));
    for (int i = 0; i < count; ++i) EXPECT_EQ(records[1]["V" + std::to_string(i + 1)].number, 10 + i);
  }
}

// The type depends on the stored length as well as on the value. A whole number in four bytes or
// fewer becomes an integer, whereas 7 in five bytes and 1 in eight stay doubles. A fraction makes
// a double at the short lengths too, so 1.5 in three bytes is not cut to 1.
TEST(XptReaderTest, NumericValues) {
  struct Case {
    const char* name;
    std::int16_t length;
    std::string bytes;
    int type;
    std::string text;
  };
  // The first two rows spell out their bytes, so they check the decoding without relying on the
  // builder's own encoder. In the missing values the marker shows in the text: a letter or
  // underscore follows the dot, while an unknown marker such as \x01 reads like the plain one, a
  // dot and a blank. At length 1, a zero byte is the number 0 but the byte A is a missing value.
  const std::vector<Case> cases = {
      {"ONE3", 3, std::string("\x41\x10\x00", 3), quorl::kIntegerType, "1"},
      {"ONE8", 8, std::string("\x41\x10\x00\x00\x00\x00\x00\x00", 8), quorl::kDoubleType, "1"},
      {"NEG4", 4, num(-2, 4), quorl::kIntegerType, "-2"},
      {"HALF3", 3, num(1.5, 3), quorl::kDoubleType, "1.5"},  // a fraction is kept
      {"QUARTER2", 2, num(0.25, 2), quorl::kDoubleType, "0.25"},
      {"ZERO1", 1, std::string(1, '\0'), quorl::kIntegerType, "0"},
      {"SEVEN5", 5, num(7, 5), quorl::kDoubleType, "7"},
      {"BIG8", 8, num(123456789.25), quorl::kDoubleType, "123456789.25"},
      {"DOT", 8, XptFileBuilder::missing('.'), quorl::kMissingType, ". "},
      {"UNDER", 8, XptFileBuilder::missing('_'), quorl::kMissingType, "._"},
      {"LETTER", 8, XptFileBuilder::missing('C'), quorl::kMissingType, ".C"},
      {"OTHER", 8, XptFileBuilder::missing('\x01'), quorl::kMissingType, ". "},
      {"SHORTZ", 3, XptFileBuilder::missing('Z', 3), quorl::kMissingType, ".Z"},
      {"ONEBYTE", 1, "A", quorl::kMissingType, ".A"},
  };
  // All the cases share one observation, so a wrong length for one variable would also shift the
  // values after it.
  std::vector<BuiltVariable> variables;
  std::vector<std::string> row;
  for (const Case& c : cases) {
    variables.push_back(numericVariable(c.name, c.length));
    row.push_back(c.bytes);
  }
  ScratchDir dir;
  const std::vector<Record> records = readFile(dir.write("num.xpt", oneMember(variables, {row})));
  ASSERT_EQ(records.size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records[0][c.name].type, c.type);
    EXPECT_EQ(records[0][c.name].text, c.text);
  }
}

// Values under a day format count days and may have a fraction: 1.5 is noon on 2 January 1960.
// Negative values reach back before the epoch, and 366 lands on 1 January 1961 because 1960 was a
// leap year. For DATETIME, 2 * 86400 + 3661 is two days plus 1 h 1 min 1 s, hence 3 January at
// 01:01:01. The lower-case formats must be recognised too.
TEST(XptReaderTest, DateAndTimeValuesCountFrom1960) {
  struct Case {
    const char* name;
    const char* format;
    double value;
    std::string iso;  // empty: not a date-time
    std::string pattern;
  };
  const std::vector<Case> cases = {
      {"D0", "date", 0, "1960-01-01T00:00:00", "%m/%d/%Y"},
      {"D15", "DATE", 1.5, "1960-01-02T12:00:00", "%m/%d/%Y"},
      {"DNEG", "DDMMYY", -1, "1959-12-31T00:00:00", "%d/%m/%y"},
      {"DYEAR", "yymmdd", 366, "1961-01-01T00:00:00", "%y%m%d"},
      // DATETIME and TIME values count seconds.
      {"DT", "DATETIME", 2 * 86400 + 3661, "1960-01-03T01:01:01", "%m/%d/%Y %H:%M:%S"},
      {"T", "TIME", 3661.5, "1960-01-01T01:01:01.5", "%H:%M:%S"},
      {"WIDTH", "DATE9", 5, "", ""},
  };
  std::vector<BuiltVariable> variables;
  std::vector<std::string> row;
  for (const Case& c : cases) {
    variables.push_back(numericVariable(c.name, 8, c.format));
    row.push_back(num(c.value));
  }
  // A missing value stays missing even under a date format; it must not turn into a date.
  variables.push_back(numericVariable("DMISS", 8, "DATE"));
  row.push_back(XptFileBuilder::missing('.'));
  ScratchDir dir;
  const std::vector<Record> records = readFile(dir.write("dates.xpt", oneMember(variables, {row})));
  ASSERT_EQ(records.size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cell cell = records[0][c.name];
    // DATE9 is not taken for the DATE format, so its value comes through as the plain number 5.
    if (c.iso.empty()) {
      EXPECT_EQ(cell.type, quorl::kDoubleType);
      EXPECT_EQ(cell.number, c.value);
      continue;
    }
    EXPECT_EQ(cell.type, quorl::kDateTimeType);
    EXPECT_EQ(cell.iso, c.iso);
    EXPECT_EQ(cell.pattern, c.pattern);
  }
  EXPECT_EQ(records[0]["DMISS"].type, quorl::kMissingType);
}

// Each Latin-1 byte above 0x7F becomes two bytes of UTF-8, so \xE9 is expected as \xC3\xA9.
// Trimming works on both ends and covers tabs, line ends and the no-break space \xA0 besides
// blanks. A zero byte ends the value, which drops the B behind it. An all-blank field is an empty
// string and not a missing value.
TEST(XptReaderTest, CharacterValuesAreLatin1AndTrimmed) {
  struct Case {
    std::string bytes;
    std::string text;  // UTF-8
  };
  // Each value fills its eight-byte field exactly. The one with a zero byte needs an explicit
  // length, since a plain literal would stop at that byte.
  const std::vector<Case> cases = {
      {"ABC     ", "ABC"},
      {"  AB    ", "AB"},
      {"\xE9t\xE9    ", "\xC3\xA9t\xC3\xA9"},
      {std::string("A\0B     ", 8), "A"},
      {"\xA0\tX\r\n   ", "X"},
      {"        ", ""},
  };
  std::vector<BuiltVariable> variables;
  std::vector<std::string> row;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    variables.push_back(characterVariable("C" + std::to_string(i), 8));
    row.push_back(cases[i].bytes);
  }
  ScratchDir dir;
  const std::vector<Record> records = readFile(dir.write("text.xpt", oneMember(variables, {row})));
  ASSERT_EQ(records.size(), 1u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Cell cell = records[0]["C" + std::to_string(i)];
    EXPECT_EQ(cell.type, quorl::kStringType);
    EXPECT_EQ(cell.text, cases[i].text);
  }
}

// Padding and a blank observation look alike in the file, so the reader can only tell them apart
// by what follows. Two 16-byte observations leave 48 blank bytes in the 80-byte record, room for
// three more observations that must not appear.
TEST(XptReaderTest, EndOfTheData) {
  const std::vector<BuiltVariable> twoNumbers = {numericVariable("A"), numericVariable("B")};
  const std::vector<BuiltVariable> oneText = {characterVariable("S", 16)};
  const std::string blank(16, ' ');
  struct Case {
    const char* what;
    std::vector<BuiltVariable> variables;
    Rows rows;
    std::string tail;  // after the observations, instead of the padding
    bool pad;
    std::vector<std::string> expected;  // the first variable's texts
  };
  // Five observations of 16 bytes fill a record exactly, so there is no padding to recognise. In
  // the text cases a blank observation counts when B comes after it, but is dropped when nothing
  // except blanks follows.
  const std::vector<Case> cases = {
      {"blank rest of the last record",
       twoNumbers,
       {{num(1), num(2)}, {num(3), num(4)}},
       "",
       true,
       {"1", "3"}},
      {"observations filling the last record",
       twoNumbers,
       Rows(5, {num(7), num(8)}),
       "",
       true,
       {"7", "7", "7", "7", "7"}},
      {"blank observation inside the data", oneText, {{"A"}, {blank}, {"B"}}, "", true, {"A", "", "B"}},
      {"blank observation followed by blanks only", oneText, {{"A"}, {blank}}, "", true, {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XptFileBuilder builder;
    builder.library().member("DATA", c.variables);
    for (const auto& row : c.rows) builder.observation(row);
    builder.raw(c.tail);
    if (c.pad) builder.padToRecord();
    ScratchDir dir;
    const ReaderRun result = run({{"Source", dir.write("end.xpt", builder.bytes())}});
    const std::vector<Record> records = result.records();
    ASSERT_EQ(records.size(), c.expected.size());
    for (std::size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(records[i][c.variables[0].name].text, c.expected[i]) << "record " << i;
    // No call after the data made a record of garbage.
    EXPECT_EQ(result.calls.size(), c.expected.size() + 2);
    // The two calls beyond the records are the header pass and the closing call, and the closing
    // one must report that it made nothing.
    EXPECT_EQ(result.calls.back().outcome, 0);
  }
}

// Both files hold two whole observations, 32 bytes, and those must be delivered before the
// failure. The first case adds 11 bytes of a third observation. The second ends cleanly between
// observations but still counts as truncated, because 32 bytes do not complete an 80-byte record.
TEST(XptReaderTest, ACutFileFailsAfterItsWholeObservations) {
  const std::vector<BuiltVariable> twoNumbers = {numericVariable("A"), numericVariable("B")};
  struct Case {
    const char* what;
    std::string tail;  // after two whole observations
    bool pad;
  };
  const std::vector<Case> cases = {
      {"cut inside an observation", num(5) + num(6, 3), false},
      {"ends off the 80-byte grid", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XptFileBuilder builder;
    builder.library().member("DATA", twoNumbers);
    builder.observation({num(1), num(2)}).observation({num(3), num(4)});
    builder.raw(c.tail);
    if (c.pad) builder.padToRecord();
    ScratchDir dir;
    // This collects the calls made before the exception, which would otherwise be lost with the
    // failed run.
    ReaderRun partial;
    const std::string failure = failureOf({{"Source", dir.write("cut.xpt", builder.bytes())}}, &partial);
    EXPECT_THAT(failure, HasSubstr("cut.xpt: member DATA: the file is truncated"));
    const std::vector<Record> records = partial.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["A"].text, "1");
    EXPECT_EQ(records[1]["A"].text, "3");
  }
}

// The two observations of FIRST take 20 bytes, so 60 bytes of padding come before the next header,
// as much as six more observations. Those of SECOND take 11 bytes each under a different layout,
// so keeping the variables of FIRST would misread them.
TEST(XptReaderTest, MembersAreReadWithTheirOwnVariables) {
  // 10-byte observations leave the member header off the grid's start unless the padding is skipped.
  XptFileBuilder builder;
  builder.library().member("FIRST", {numericVariable("A", 4), characterVariable("B", 6)});
  builder.observation({num(1, 4), "one"}).observation({num(2, 4), "two"}).padToRecord();
  // A member without variables adds no record to either listing and must not stop the reader from
  // reaching SECOND.
  builder.member("EMPTY", {});
  builder.member("SECOND", {characterVariable("X", 3), numericVariable("Y")});
  builder.observation({"p", num(0.5)})
      .observation({"q", num(1.5)})
      .observation({"r", num(2.5)})
      .padToRecord();
  ScratchDir dir;
  const std::string file = dir.write("members.xpt", builder.bytes());

  const std::vector<Record> records = readFile(file);
  ASSERT_EQ(records.size(), 5u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].names, (std::vector<std::string>{"A", "B", "Member"}));
    EXPECT_EQ(records[i]["Member"].text, "FIRST");
  }
  EXPECT_EQ(records[1]["B"].text, "two");
  for (std::size_t i = 2; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].names, (std::vector<std::string>{"X", "Y", "Member"}));
    EXPECT_EQ(records[i]["Member"].text, "SECOND");
  }
  EXPECT_EQ(records[2]["X"].text, "p");
  EXPECT_EQ(records[4]["Y"].number, 2.5);

  // The same file in listing mode must also cross from one member to the next, passing over the
  // observations between them.
  const std::vector<Record> variables = readFile(file, "Variable Information");
  ASSERT_EQ(variables.size(), 4u);
  const char* expected[][2] = {{"A", "FIRST"}, {"B", "FIRST"}, {"X", "SECOND"}, {"Y", "SECOND"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(variables[i]["Variable"].text, expected[i][0]);
    EXPECT_EQ(variables[i]["Member"].text, expected[i][1]);
  }
}

// The file's own variable wins over the column that normally carries the member's name: the record
// has one Member column, holding "mine" and not DATA.
TEST(XptReaderTest, AVariableNamedMemberKeepsItsValue) {
  ScratchDir dir;
  const std::vector<Record> records =
      readFile(dir.write("m.xpt", oneMember({characterVariable("Member", 8)}, {{"mine"}})));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].names, std::vector<std::string>{"Member"});
  EXPECT_EQ(records[0]["Member"].text, "mine");
}

TEST(XptReaderTest, EverySourceIsReadWithItsOwnHeaders) {
  ScratchDir dir;
  const std::string first = oneMember({numericVariable("A")}, {{num(1)}, {num(2)}}, "ONE");
  // Other variables at other positions: read with the first file's layout, these would not decode.
  const std::string second =
      oneMember({characterVariable("T", 5), numericVariable("N", 3)}, {{"x", num(3, 3)}}, "TWO");
  const std::string a = dir.write("a.xpt", first);
  const std::string b = dir.write("b.xpt", second);
  const std::string zip = dir.writeZip("both.zip", {{"one.xpt", first}, {"two.xpt", second}});
  // A comma-separated list of paths and an archive with two entries must give the same three
  // records. The header of the second file is read in the middle of the run and must not surface
  // as a record.
  for (const std::string& source : {a + "," + b, zip}) {
    SCOPED_TRACE(source);
    const ReaderRun result = run({{"Source", source}});
    const std::vector<Record> records = result.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].names, (std::vector<std::string>{"A", "Member"}));
    EXPECT_EQ(records[1]["A"].number, 2);
    EXPECT_EQ(records[2].names, (std::vector<std::string>{"T", "N", "Member"}));
    EXPECT_EQ(records[2]["T"].text, "x");
    EXPECT_EQ(records[2]["N"].type, quorl::kIntegerType);
    EXPECT_EQ(records[2]["N"].text, "3");
    EXPECT_EQ(records[2]["Member"].text, "TWO");
    EXPECT_EQ(result.calls.back().state, quorl::kStateDone);
  }
}

// The limit counts the records of the whole run, not of each file: a maximum of 6 over two sources
// takes all five records of the first and one of the second. A maximum of 0 gives no records, and
// one above the number available changes nothing.
TEST(XptReaderTest, RecordLimit) {
  ScratchDir dir;
  Rows five;
  // Each value equals its place in the sequence, and the second file continues with 6 and 7, so
  // the numbers show directly where reading stopped.
  for (int i = 1; i <= 5; ++i) five.push_back({num(i)});
  const std::string a = dir.write("a.xpt", oneMember({numericVariable("X")}, five));
  const std::string b = dir.write("b.xpt", oneMember({numericVariable("X")}, {{num(6)}, {num(7)}}));
  struct Case {
    std::string source;
    const char* maximum;
    std::vector<double> expected;
  };
  for (const Case& c : {Case{a, "2", {1, 2}}, Case{a, "0", {}}, Case{a, "9", {1, 2, 3, 4, 5}},
                        Case{a + "," + b, "6", {1, 2, 3, 4, 5, 6}}}) {
    SCOPED_TRACE(c.source + " Maximum " + c.maximum);
    const ReaderRun result = run({{"Source", c.source}, {"Maximum", c.maximum}});
    const std::vector<Record> records = result.records();
    ASSERT_EQ(records.size(), c.expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]["X"].number, c.expected[i]);
  }
  // The header pass makes no record: it steps the counter back.
  const ReaderRun limited = run({{"Source", a}, {"Maximum", "9"}});
  ASSERT_GE(limited.calls.size(), 2u);
  EXPECT_EQ(limited.calls[0].outcome, 0);
  EXPECT_EQ(limited.calls[0].state, quorl::kStateMore);
  // If the header pass were counted, the first record would leave the counter at 2 and a limit of
  // 2 would let only one record through.
  EXPECT_EQ(limited.calls[0].counterAfter, 0);
  EXPECT_EQ(limited.calls[1].counterAfter, 1);
}

// Each failure has to name the file and, where a variable is at fault, its number counted from 1
// and its name. These errors come out of onProcess before any record is made, unlike a bad
// parameter, which onInitialize reports.
TEST(XptReaderTest, FilesThatCannotBeReadFailNamingThem) {
  auto withVariables = [](const std::vector<BuiltVariable>& variables) {
    XptFileBuilder builder;
    builder.library().member("BAD", variables);
    builder.observation(std::vector<std::string>(variables.size(), num(1))).padToRecord();
    return builder.bytes();
  };
  XptFileBuilder truncated;
  truncated.library().member("CUT", {numericVariable("A"), numericVariable("B")}, 3, false);
  // Losing the last 100 bytes leaves the first 140-byte description whole and the second
  // incomplete. The listing at the end of this test depends on that split.
  const std::string cut = truncated.bytes().substr(0, truncated.bytes().size() - 100);
  struct Case {
    const char* file;
    std::string bytes;
    std::vector<std::string> parts;
  };
  // The LIBV8 file gets past the check for a transport file and fails later, when its header runs
  // out. In beyond.xpt two eight-byte variables make 16 bytes, so position 20 lies outside the
  // observation.
  const std::vector<Case> cases = {
      {"plain.xpt", "just some text, not a transport file\n", {"not a SAS transport file"}},
      {"empty.xpt", "", {"not a SAS transport file"}},
      {"v8.xpt",
       XptFileBuilder::headerRecord("LIBV8", "") + std::string(100, ' '),
       {"ends inside the library header"}},
      {"zero.xpt",
       withVariables({numericVariable("OK"), numericVariable("NOLEN", 0)}),
       {"variable 2 (NOLEN)", "numeric length 0"}},
      {"nine.xpt", withVariables({numericVariable("WIDE", 9)}), {"variable 1 (WIDE)", "numeric length 9"}},
      {"beyond.xpt",
       withVariables({atPosition(numericVariable("FAR"), 20), atPosition(numericVariable("NEAR"), 0)}),
       {"variable 1 (FAR)", "position 20 is out of range"}},
      {"cut.xpt", cut, {"ends inside the variable descriptions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    ReaderRun partial;
    const std::string failure = failureOf({{"Source", dir.write(c.file, c.bytes)}}, &partial);
    EXPECT_THAT(failure, HasSubstr(std::string(c.file) + ": "));
    for (const std::string& part : c.parts) EXPECT_THAT(failure, HasSubstr(part));
    EXPECT_THAT(failure, HasSubstr("XPTReader::onProcess: Dravelin exception caught"));
    EXPECT_TRUE(partial.records().empty());
  }
  // The descriptions that were read can still be listed.
  ScratchDir dir;
  const std::vector<Record> listed = readFile(dir.write("cut.xpt", cut), "Variable Information");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["Variable"].text, "A");
}

// The header of BAD is only reached once the observations of GOOD have been read, so the error
// comes from ProcessObservation and not from the first header pass. By then the record of GOOD has
// been delivered and must survive, while the observation of BAD must not appear.
TEST(XptReaderTest, ABadMemberFailsAfterTheGoodOnesBeforeItsOwnRecords) {
  XptFileBuilder builder;
  builder.library().member("GOOD", {numericVariable("X")});
  builder.observation({num(1)}).padToRecord();
  builder.member("BAD", {numericVariable("Y", 12)});
  builder.observation({num(2)}).padToRecord();
  ScratchDir dir;
  ReaderRun partial;
  const std::string failure = failureOf({{"Source", dir.write("mixed.xpt", builder.bytes())}}, &partial);
  EXPECT_THAT(failure, HasSubstr("mixed.xpt: member BAD, variable 1 (Y): numeric length 12"));
  EXPECT_THAT(failure, HasSubstr("XPTReader::ProcessObservation: Dravelin exception caught"));
  ASSERT_EQ(partial.records().size(), 1u);
  EXPECT_EQ(partial.records()[0]["Member"].text, "GOOD");
}

TEST(XptReaderTest, AFileWithoutObservationsOrMembersGivesNoRecordsAndNoError) {
  XptFileBuilder noVariables;
  noVariables.library().member("NONE", {});
  XptFileBuilder libraryOnly;
  libraryOnly.library();
  XptFileBuilder noObservations;
  noObservations.library().member("DATA", {numericVariable("X")});
  // The loop goes over pointers so that the expectation below can recognise a builder by its
  // address.
  for (const auto* builder : {&noVariables, &libraryOnly, &noObservations}) {
    ScratchDir dir;
    for (const char* whatToRead : {"Observations", "Variable Information"}) {
      SCOPED_TRACE(whatToRead);
      const ReaderRun result =
          run({{"Source", dir.write("none.xpt", builder->bytes())}, {"What to Read", whatToRead}});
      // Of the six combinations only one gives a record: listing the variables of the member that
      // has X but no observations.
      EXPECT_EQ(result.records().size(),
                builder == &noObservations && std::string(whatToRead) != "Observations" ? 1u : 0u);
      EXPECT_EQ(result.calls.back().state, quorl::kStateDone);
    }
  }
}

// Both ways of copying are closed, but differently: clone returns null, while the copy constructor
// throws.
TEST(XptReaderTest, CopiesAreRefused) {
  const quorl::Ptr<CXPTReader> reader = newReader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->clone(), nullptr);
  try {
    CXPTReader copy(*reader);
    // This is reached only if the constructor did not throw; without it the test would pass on a
    // successful copy.
    ADD_FAILURE() << "copied";
  } catch (const quorl::Exception& error) {
    EXPECT_EQ(error.utf8(), "Can't call CXPTReader(const CXPTReader&)");
  }
}

}  // namespace
// The same reserved name is tried under both settings: by default it costs a warning and the
// records still come, while strict turns it into an exception with the same text.
TEST(XptReaderTest, WarningsGoToStderrOrFailWhenStrict) {
  XptFileBuilder builder;
  builder.library().member("M", {numericVariable("_N_")});
  builder.observation({num(1)}).observation({num(2)}).padToRecord();
  ScratchDir dir;
  const std::string path = dir.write("reserved.xpt", builder.bytes());

  ::testing::internal::CaptureStderr();
  ReaderRun lenient;
  {
    // The inner block destroys the reader before the captured text is fetched, so output from its
    // destruction would be caught too.
    auto reader = newReader();
    run(*reader, {{"Source", path}}, lenient, quorl::HostSettings{});
  }
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lenient.records().size(), 2u);
  // The exact comparison also proves that the warning appears once for the variable, not once for
  // each of the two observations.
  EXPECT_EQ(told, "warning: " + path + ": member M, variable 1 (_N_): the name is a reserved name\n");

  quorl::HostSettings strict;
  strict.strict = true;
  ReaderRun refused;
  auto reader = newReader();
  try {
    run(*reader, {{"Source", path}}, refused, strict);
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr(path + ": member M, variable 1 (_N_): the name is a reserved name"));
  }
  // The strict failure must come before the first observation is delivered.
  EXPECT_TRUE(refused.records().empty());
}

}  // namespace xpt_reader_test
