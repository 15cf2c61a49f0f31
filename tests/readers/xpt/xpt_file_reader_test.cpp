// Whole transport files built in memory: header pass, padding, observations, members and the
// errors a reader must report.
#include "xpt_file_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "xpt_error.h"
#include "xpt_file_builder.h"

namespace xpt {
namespace {

using testing::atPosition;
using testing::BuiltVariable;
using testing::characterVariable;
using testing::numericVariable;
using testing::XptFileBuilder;

// What a member reads as: its name and every observation, each cell written as text
// ("N:<number>", "M:<missing text>", "T:<text>", "D:<number>").
struct ReadMember {
  std::string name;
  // Filled by readAll; readUntilError leaves it empty because its tests look at names and rows
  // alone.
  std::vector<std::string> variables;
  std::vector<std::vector<std::string>> rows;
};

// Turns a cell into one string whose prefix carries the kind, so comparing rows of text checks
// kind and value together. A number and a date-time that hold the same value differ as "N:3" and
// "D:3".
std::string describe(const XptCell& cell) {
  switch (cell.kind) {
    case XptCellKind::kNumber: {
      std::ostringstream out;
      // Seventeen significant digits are enough to tell any two doubles apart, so a value decoded
      // even one bit wrong gives different text. Exact binary fractions such as 1.5 and -0.25
      // still print short.
      out.precision(17);
      out << "N:" << cell.number;
      return out.str();
    }
    case XptCellKind::kMissing:
      return "M:" + std::string(cell.text);
    case XptCellKind::kText:
      return "T:" + std::string(cell.text);
    case XptCellKind::kDateTime: {
      std::ostringstream out;
      // The stream's default of six significant digits applies here: 86400 prints in full, but
      // 1000000 would print as "1e+06". Expected texts for larger date-times have to allow for
      // that.
      out << "D:" << cell.number;
      return out.str();
    }
  }
  // Reached when the kind is none of the four handled above. The text matches no prefix the tests
  // expect, so such a cell makes the row comparison fail.
  return "?";
}

// Runs the reader to the end of the bytes through its callback form. A piece above 0 caps how much
// each call hands over, which imitates a source with short reads; 0 sets no cap. An XptError
// passes through to the caller and the members collected so far are lost, so tests that need them
// use readUntilError.
std::vector<ReadMember> readAll(const std::string& bytes, std::size_t piece = 0) {
  std::size_t at = 0;
  XptFileReader reader(
      [&](void* out, std::size_t count) {
        // The subtraction cannot wrap, because at grows by n and n is never more than what is
        // left. Once all bytes are handed out, n is 0 and the callback returns 0 to signal the
        // end.
        std::size_t n = std::min(count, bytes.size() - at);
        if (piece) n = std::min(n, piece);
        std::memcpy(out, bytes.data() + at, n);
        // The callback holds at by reference, so the position carries over from one call to the
        // next. Both it and the bytes must outlive the reader, which they do within this function.
        at += n;
        return n;
      },
      "built.xpt");
  std::vector<ReadMember> members;
  while (reader.nextMember()) {
    // Names and cells are stored as strings of their own, so the result stays valid after the
    // reader is destroyed on return.
    ReadMember member{reader.member().name, {}, {}};
    for (const XptVariable& variable : reader.member().variables) member.variables.push_back(variable.name);
    while (reader.nextObservation()) {
      std::vector<std::string> row;
      for (const XptCell& cell : reader.cells()) row.push_back(describe(cell));
      member.rows.push_back(row);
    }
    members.push_back(member);
  }
  return members;
}

// Names run V1, V2 and so on, and some tests compare against them. Each variable takes 8 bytes, so
// count variables make an observation of 8 * count bytes: 16 for two, 24 for three, 80 for ten.
std::vector<BuiltVariable> numerics(int count) {
  std::vector<BuiltVariable> variables;
  for (int i = 0; i < count; ++i) variables.push_back(numericVariable("V" + std::to_string(i + 1)));
  return variables;
}

// Gives the message of the XptError that reading raises. The fallback "no error" contains none of
// the expected messages, so a file that wrongly reads through still fails the comparison. Other
// exception types are not caught and fail the test themselves.
std::string errorOf(const std::string& bytes) {
  try {
    readAll(bytes);
  } catch (const XptError& error) {
    return error.what();
  }
  return "no error";
}

TEST(XptFileReaderTest, DescriptionPaddingBringsTheStreamBackToTheGrid) {
  // 1, 2, 3, 4, 5 and 7 descriptions leave 60, 40, 20, 0, 20 and 60 bytes of padding.
  for (int count : {1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(count);
    XptFileBuilder file;
    // Descriptions are 140 bytes each: one ends at 140 and is padded to 160, while four end at
    // 560, already on an 80-byte boundary. A reader that skips the wrong amount looks for the OBS
    // header in the wrong place.
    file.library().member("M", numerics(count));
    std::vector<std::string> first, second;
    for (int i = 0; i < count; ++i) {
      first.push_back(XptFileBuilder::numeric(i + 1));
      // Negative quarters (-0.25, -1.25, ...) bring in the sign and a fraction, and they are exact
      // in binary, so the text comparison needs no tolerance.
      second.push_back(XptFileBuilder::numeric(-(i + 0.25)));
    }
    file.observation(first).observation(second).padToRecord();
    const auto members = readAll(file.bytes());
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members[0].variables.size(), static_cast<std::size_t>(count));
    // Blank padding must not be counted as rows. With one variable the two observations fill 16
    // bytes of the record, and the 64 blanks after them would make eight more.
    ASSERT_EQ(members[0].rows.size(), 2u);
    // The last cell of the first row and the first cell of the second lie side by side in the
    // file, so a wrong observation length shows in one or the other.
    EXPECT_EQ(members[0].rows[0].back(), "N:" + std::to_string(count));
    EXPECT_EQ(members[0].rows[1][0], "N:-0.25");
  }
}

TEST(XptFileReaderTest, ReadsEveryValueKind) {
  XptFileBuilder file;
  // The formats "date" and "DATETIME" make a numeric cell a date-time, whatever their letter case,
  // while "DATE9" given as the format's name leaves a plain number. SHORT stores its values in 3
  // bytes instead of 8.
  file.library().member("KINDS", {characterVariable("NAME", 8), numericVariable("SHORT", 3),
                                  numericVariable("WHEN", 8, "date"), numericVariable("STAMP", 8, "DATETIME"),
                                  numericVariable("PLAIN", 8, "DATE9"), numericVariable("GONE")});
  // An observation here is 8 + 3 + 4 * 8 = 43 bytes, so the second one covers bytes 43 to 85 and
  // crosses the 80-byte record boundary.
  file.observation({XptFileBuilder::text("ABC", 8), XptFileBuilder::numeric(1, 3),
                    XptFileBuilder::numeric(1.5), XptFileBuilder::numeric(86400), XptFileBuilder::numeric(3),
                    XptFileBuilder::missing('_')});
  // A missing value wins over the format and over a short length: WHEN yields a missing cell and
  // not a date-time, and SHORT is recognised as .C from 3 bytes.
  file.observation({XptFileBuilder::text("  AB", 8), XptFileBuilder::missing('C', 3),
                    XptFileBuilder::missing('.'), XptFileBuilder::numeric(0), XptFileBuilder::numeric(0),
                    XptFileBuilder::missing('Z')});
  file.padToRecord();
  const auto members = readAll(file.bytes());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "KINDS");
  // Missing texts have two characters in each case, so the ordinary missing value is a dot and a
  // blank. Text loses blanks on both sides: "  AB" reads as "AB". Date-times keep the stored
  // number without any change of unit.
  const std::vector<std::vector<std::string>> want = {
      {"T:ABC", "N:1", "D:1.5", "D:86400", "N:3", "M:._"},
      {"T:AB", "M:.C", "M:. ", "D:0", "N:0", "M:.Z"},
  };
  EXPECT_EQ(members[0].rows, want);
}

// Reads member by member as readAll does, keeping what was read when the reader fails.
struct PartialRead {
  std::vector<ReadMember> members;
  std::string error;  // empty when the whole file was read
};

// Uses the stream constructor, so the tests built on it cover the reader's other way of taking
// input. The name is passed on because error messages begin with it.
PartialRead readUntilError(const std::string& bytes, const std::string& name = "built.xpt") {
  std::istringstream in(bytes);
  XptFileReader reader(in, name);
  PartialRead out;
  try {
    while (reader.nextMember()) {
      // The member is added before its observations are read, and each row goes straight into it.
      // When the reader throws halfway, the finished rows are therefore already in the result;
      // readAll, by contrast, adds a member once it is complete.
      out.members.push_back(ReadMember{reader.member().name, {}, {}});
      while (reader.nextObservation()) {
        std::vector<std::string> row;
        for (const XptCell& cell : reader.cells()) row.push_back(describe(cell));
        out.members.back().rows.push_back(row);
      }
    }
  } catch (const XptError& error) {
    out.error = error.what();
  }
  return out;
}

TEST(XptFileReaderTest, EndsTheDataAtPaddingAndFailsAtACut) {
  // 16-byte observations: the rest of the last record is blank padding.
  XptFileBuilder file;
  file.library().member("M", numerics(2));
  for (int i = 1; i <= 3; ++i)
    file.observation({XptFileBuilder::numeric(i), XptFileBuilder::numeric(10 * i)});
  // Taken before the padding is added, so this copy stops right after the third observation, 48
  // bytes into the data.
  const std::string exact = file.bytes();
  file.padToRecord();
  const std::string padded = file.bytes();
  // The padding has room for exactly two more 16-byte observations. Dividing the remaining length
  // by the observation size would thus give five rows, where three are expected.
  ASSERT_EQ(padded.size() - exact.size(), 32u);
  const std::string inObservation = "ends inside an observation";
  const std::string offGrid = "not a whole number of 80-byte records";

  struct Row {
    const char* what;
    std::string bytes;
    std::size_t rows;
    std::string error;  // a part of the truncation message; empty: none
  };
  // Counted from the start of the data: 48 bytes hold three observations but end off the grid; 43
  // bytes hold two and 11 bytes of a third; 73 bytes hold three and 25 blanks, which count as cut
  // padding and not as a cut observation; 49 bytes hold three and one byte that is not blank,
  // which must belong to a fourth.
  const std::vector<Row> rows = {
      {"padded", padded, 3, ""},
      {"ends after the last observation, off the grid", exact, 3, offGrid},
      {"cut inside the last observation", exact.substr(0, exact.size() - 5), 2, inObservation},
      {"cut inside the padding", padded.substr(0, padded.size() - 7), 3, offGrid},
      {"one byte of an observation", exact + "A", 3, inObservation},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const PartialRead read = readUntilError(row.bytes, "cut.xpt");
    ASSERT_EQ(read.members.size(), 1u);
    EXPECT_EQ(read.members[0].rows.size(), row.rows);
    // A cut observation must not come out as a row of missing or odd cells, so each row that was
    // produced has to start with a real number.
    for (const auto& cells : read.members[0].rows) EXPECT_EQ(cells[0].substr(0, 2), "N:");
    if (row.error.empty()) {
      EXPECT_EQ(read.error, "");
    } else {
      // The message has to place the fault by file name and member, and then give the reason that
      // fits the row.
      EXPECT_NE(read.error.find("cut.xpt: member M: the file is truncated"), std::string::npos) << read.error;
      EXPECT_NE(read.error.find(row.error), std::string::npos) << read.error;
    }
  }
}

TEST(XptFileReaderTest, ACutInTheLastMemberKeepsTheMembersBefore) {
  // Blank padding before the next member is padding; the cut in the second member fails it.
  XptFileBuilder file;
  file.library().member("FIRST", numerics(1));
  file.observation({XptFileBuilder::numeric(1)}).padToRecord();
  file.member("SECOND", numerics(3));
  for (int i = 0; i < 4; ++i)
    file.observation({XptFileBuilder::numeric(i), XptFileBuilder::numeric(i), XptFileBuilder::numeric(i)});
  file.padToRecord();
  const std::string whole = file.bytes();
  // The uncut file must read without an error first, so that the error below can be put down to
  // the cut.
  EXPECT_EQ(readUntilError(whole).error, "");

  // 24-byte observations: 10 bytes into the second record leave 18 bytes of the fourth.
  const std::string cut = whole.substr(0, whole.size() - 80 + 10);
  PartialRead read = readUntilError(cut, "two.xpt");
  ASSERT_EQ(read.members.size(), 2u);
  EXPECT_EQ(read.members[0].rows.size(), 1u);
  EXPECT_EQ(read.members[1].rows.size(), 3u);
  EXPECT_NE(read.error.find("two.xpt: member SECOND: the file is truncated"), std::string::npos)
      << read.error;

  // On the grid, but the last record's rest (8 bytes, less than an observation) is not blank.
  XptFileBuilder grid;
  grid.library().member("G", numerics(3));
  for (int i = 0; i < 3; ++i)
    grid.observation({XptFileBuilder::numeric(i), XptFileBuilder::numeric(i), XptFileBuilder::numeric(i)});
  grid.raw("ABCDEFGH");
  // The size is a whole number of records, 72 bytes of observations and 8 more, so the length of
  // the file gives no hint. What gives the cut away is that the leftover bytes are not blank.
  ASSERT_EQ(grid.bytes().size() % 80, 0u);
  read = readUntilError(grid.bytes(), "grid.xpt");
  ASSERT_EQ(read.members.size(), 1u);
  EXPECT_EQ(read.members[0].rows.size(), 3u);
  EXPECT_NE(
      read.error.find("grid.xpt: member G: the file is truncated: it ends inside an observation (8 of 24"),
      std::string::npos)
      << read.error;
}

TEST(XptFileReaderTest, AllBlankObservationsAreDataUnlessOnlyPaddingFollows) {
  XptFileBuilder file;
  file.library().member("M", {characterVariable("C", 8), characterVariable("D", 8)});
  file.observation({XptFileBuilder::text("x", 8), XptFileBuilder::text("y", 8)});
  // Blank observations count as data when something that is not blank follows, so blanks cannot
  // simply be dropped wherever they occur.
  file.observation({XptFileBuilder::text("", 8), XptFileBuilder::text("", 8)});  // blank, mid-data
  // The blanks at the end of the data begin inside this observation, right after the "z" at offset
  // 32. It must still come out whole, with an empty second value, while the 32 blanks after it
  // yield no rows.
  file.observation(
      {XptFileBuilder::text("z", 8), XptFileBuilder::text("", 8)});  // blank value in last record
  file.padToRecord();
  auto members = readAll(file.bytes());
  ASSERT_EQ(members.size(), 1u);
  const std::vector<std::vector<std::string>> want = {{"T:x", "T:y"}, {"T:", "T:"}, {"T:z", "T:"}};
  EXPECT_EQ(members[0].rows, want);

  // Six all-blank 16-byte observations after one real one: the last 80-byte stretch is taken as
  // padding (it cannot be told from it), the earlier blank observations are data.
  XptFileBuilder blanks;
  blanks.library().member("M", {characterVariable("C", 16)});
  blanks.observation({XptFileBuilder::text("first", 16)});
  for (int i = 0; i < 6; ++i) blanks.observation({XptFileBuilder::text("", 16)});
  blanks.padToRecord();  // 7 * 16 = 112 bytes, padded to 160
  members = readAll(blanks.bytes());
  ASSERT_EQ(members.size(), 1u);
  // After the first observation all 160 bytes are blank. At offset 80 a full record of 80 blanks
  // remains, more than padding can be, so the sixth observation is data. At offset 96 just 64
  // blanks remain, so the seventh, although it was written, is taken as padding.
  ASSERT_EQ(members[0].rows.size(), 6u);
  EXPECT_EQ(members[0].rows[0][0], "T:first");
  EXPECT_EQ(members[0].rows[5][0], "T:");
}

TEST(XptFileReaderTest, EachMemberIsReadWithItsOwnDescriptions) {
  XptFileBuilder file;
  file.library();
  file.member("FIRST", {characterVariable("A", 3), numericVariable("B")});
  file.observation({XptFileBuilder::text("one", 3), XptFileBuilder::numeric(1)});
  file.observation({XptFileBuilder::text("two", 3), XptFileBuilder::numeric(2)});
  file.padToRecord();
  // A member with no variables between two ordinary ones must not carry over the descriptions or
  // the observation length of FIRST.
  file.member("EMPTY", {});
  // One observation fills the record, so the next header takes up exactly as many bytes as a
  // second observation would. The reader has to recognise it as a header before it decodes those
  // bytes.
  file.member("SECOND", numerics(10));  // 80-byte observations: no padding before the next member
  std::vector<std::string> values;
  for (int i = 0; i < 10; ++i) values.push_back(XptFileBuilder::numeric(100 + i));
  file.observation(values);
  file.member("THIRD", {characterVariable("T", 100)});  // header inside an observation's reach
  // At 100 bytes the observation is longer than a record, so it has to be put together from two of
  // them. The leading blanks are trimmed from the value.
  file.observation({XptFileBuilder::text("  right-aligned", 100)});
  file.padToRecord();

  // The second pass hands over at most 13 bytes per call. An 80-byte record then takes seven
  // calls, and record boundaries fall inside pieces, so the result must not depend on how the
  // input is split.
  for (std::size_t piece : {std::size_t{0}, std::size_t{13}}) {
    SCOPED_TRACE(piece);
    const auto members = readAll(file.bytes(), piece);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].name, "FIRST");
    EXPECT_EQ(members[0].rows, (std::vector<std::vector<std::string>>{{"T:one", "N:1"}, {"T:two", "N:2"}}));
    EXPECT_EQ(members[1].name, "EMPTY");
    EXPECT_TRUE(members[1].variables.empty());
    EXPECT_TRUE(members[1].rows.empty());
    EXPECT_EQ(members[2].name, "SECOND");
    ASSERT_EQ(members[2].rows.size(), 1u);
    // The tenth value, 100 + 9, sits in the last 8 bytes of the observation and shows that its
    // full width was decoded.
    EXPECT_EQ(members[2].rows[0][9], "N:109");
    EXPECT_EQ(members[3].name, "THIRD");
    ASSERT_EQ(members[3].rows.size(), 1u);
    EXPECT_EQ(members[3].rows[0][0], "T:right-aligned");
  }
}

TEST(XptFileReaderTest, MemberHeaderIsNeverAnObservation) {
  // 48-byte observations: after one of them, 32 bytes of padding, then the next member. An
  // observation read from the padding would run into the header.
  XptFileBuilder file;
  file.library().member("A", {characterVariable("C", 48)});
  // The value opens with the same words as a header record and stands where the data begins, on a
  // record boundary. These words alone must not end the member.
  file.observation({XptFileBuilder::text("HEADER RECORD", 48)});
  file.padToRecord();
  file.member("B", numerics(1)).observation({XptFileBuilder::numeric(5)}).padToRecord();
  const auto members = readAll(file.bytes());
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].rows, (std::vector<std::vector<std::string>>{{"T:HEADER RECORD"}}));
  EXPECT_EQ(members[1].rows, (std::vector<std::vector<std::string>>{{"N:5"}}));
}

TEST(XptFileReaderTest, SkipsUnreadObservationsWhenAskedForTheNextMember) {
  XptFileBuilder file;
  file.library().member("A", numerics(3));
  for (int i = 0; i < 50; ++i) {
    file.observation({XptFileBuilder::numeric(i), XptFileBuilder::numeric(i), XptFileBuilder::numeric(i)});
  }
  file.padToRecord().member("B", numerics(1)).observation({XptFileBuilder::numeric(7)}).padToRecord();
  std::istringstream in(file.bytes());
  XptFileReader reader(in, "skip.xpt");
  ASSERT_TRUE(reader.nextMember());
  ASSERT_TRUE(reader.nextObservation());  // stop somewhere inside the data
  // Forty-nine observations, 1176 bytes, are still unread, and the stream stands 24 bytes into a
  // record. nextMember has to pass over them and find member B's header on the grid.
  ASSERT_TRUE(reader.nextMember());
  EXPECT_EQ(reader.member().name, "B");
  // Members are indexed from 0, and a member whose rows were skipped still counts. Error messages
  // count from 1, as in "member #2".
  EXPECT_EQ(reader.member().index, 1);
  ASSERT_TRUE(reader.nextObservation());
  EXPECT_EQ(reader.cells()[0].number, 7.0);
  EXPECT_FALSE(reader.nextObservation());
  EXPECT_FALSE(reader.nextMember());
}

TEST(XptFileReaderTest, ReadsShortDescriptions) {
  XptFileBuilder file;
  // Three descriptions of 140 bytes would end at 420 and be padded to 480 too, so the OBS header
  // stands in the same place for both sizes. A reader using the wrong size would find the header
  // but misread the second and third description.
  file.library().member("VMS", numerics(3), -1, true, 136);  // 408 bytes, 72 of padding
  file.observation({XptFileBuilder::numeric(1), XptFileBuilder::numeric(2), XptFileBuilder::numeric(3)});
  file.padToRecord();
  const auto members = readAll(file.bytes());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].rows, (std::vector<std::vector<std::string>>{{"N:1", "N:2", "N:3"}}));
}

TEST(XptFileReaderTest, RefusesFilesThatAreNotTransportFiles) {
  struct Row {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // An empty input is refused as well, whereas a library header with no members after it is a
  // valid file. The third case is a well-formed header record, but of the wrong kind for the start
  // of a file.
  const std::vector<Row> rows = {
      {"empty", "", "built.xpt: not a SAS transport file"},
      {"text", "name,value\n1,2\n", "built.xpt: not a SAS transport file"},
      {"member header first", XptFileBuilder::headerRecord("MEMBER", "") + std::string(80, ' '),
       "built.xpt: not a SAS transport file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Searching backwards from position 0 can match at the very start alone, so this tests that
    // the error begins with the message and leaves the rest of it open.
    EXPECT_EQ(errorOf(row.bytes).rfind(row.message, 0), 0u) << errorOf(row.bytes);
  }
}

TEST(XptFileReaderTest, TruncatedDescriptionsKeepWhatWasRead) {
  XptFileBuilder file;
  file.library().member("CUT", numerics(5));
  // Three records for the library and five for the member, the last of them the NAMESTR header,
  // come to 640 bytes.
  const std::size_t descriptions = 8 * 80;  // header records before the descriptions
  // Keeps two whole descriptions and half of the third, which gives the "2 of 5 read" in the
  // message below.
  const std::string cut = file.bytes().substr(0, descriptions + 2 * 140 + 70);

  std::istringstream in(cut);
  XptFileReader reader(in, "cut.xpt");
  // The cut is not yet an error at this point: nextMember succeeds, so a caller can still list the
  // variables that were read. The error comes when observations are asked for.
  ASSERT_TRUE(reader.nextMember());
  EXPECT_FALSE(reader.member().descriptionsComplete);
  EXPECT_EQ(reader.member().declaredVariableCount, 5);
  ASSERT_EQ(reader.member().variables.size(), 2u);
  EXPECT_EQ(reader.member().variables[1].name, "V2");
  EXPECT_THROW(
      {
        try {
          reader.nextObservation();
        } catch (const XptError& error) {
          EXPECT_STREQ(
              error.what(),
              "cut.xpt: member CUT: the file ends inside the variable descriptions (2 of 5 read), so "
              "its observations cannot be decoded");
          // EXPECT_THROW needs to see the exception itself, so it is thrown again once its text
          // has been checked.
          throw;
        }
      },
      XptError);
  // After the failure the reader reports the end of the file; it does not throw a second time.
  EXPECT_FALSE(reader.nextMember());

  // Descriptions complete, but the file ends before the OBS header.
  XptFileBuilder noObs;
  noObs.library().member("NOOBS", numerics(2), -1, false);
  EXPECT_EQ(errorOf(noObs.bytes()), "built.xpt: member NOOBS: the file ends before the OBS header record");
}

// Without variables an observation is zero bytes long, and reading one would never move through
// the file. nextObservation therefore has to return false at once, or the loop in readAll would
// not end.
TEST(XptFileReaderTest, MemberWithoutVariablesYieldsNothing) {
  XptFileBuilder file;
  file.library().member("EMPTY", {});
  const auto members = readAll(file.bytes());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "EMPTY");
  EXPECT_TRUE(members[0].rows.empty());

  XptFileBuilder libraryOnly;
  libraryOnly.library();
  EXPECT_TRUE(readAll(libraryOnly.bytes()).empty());
}

// A good file of two members, damaged in one field at a time: an error where the observations
// cannot be read right (the observations before it are produced), a warning where they can.
struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
  const char* kind;     // "error" or "warning"
  std::string message;  // a part of the error or of the one warning
  std::size_t rows;     // observations produced before an error (all 4 without one)
};

// The place of the n-th (from 0) header record of a kind, and of a field of the second member.
std::size_t headerAt(const std::string& bytes, const std::string& kind, int nth = 0) {
  std::size_t at = std::string::npos;
  for (int i = 0; i <= nth; ++i) at = bytes.find("HEADER RECORD*******" + kind, at + 1);
  return at;
}
// Looks up the second NAMESTR header, steps over its 80 bytes and then over whole 140-byte
// descriptions, so it suits files built with that size.
std::size_t descriptionAt(const std::string& bytes, int variable) {  // of member B, from 0
  return headerAt(bytes, "NAMESTR", 1) + 80 + 140 * static_cast<std::size_t>(variable);
}
// Writes the high byte first, the order in which the file stores integers. Negative values keep
// their two's complement bits: -8 becomes FF F8.
void putInt16(std::string& bytes, std::size_t at, std::int16_t value) {
  bytes[at] = static_cast<char>((value >> 8) & 0xFF);
  bytes[at + 1] = static_cast<char>(value & 0xFF);
}
// The shift goes 24, 16, 8, 0, so the high byte comes first: 1000 is stored as 00 00 03 E8.
void putInt32(std::string& bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}
// The arguments are captured by value because the returned function runs long after this call has
// ended. The place is looked up when it runs, in the bytes about to be changed.
std::function<void(std::string&)> field16(int variable, std::size_t offset, std::int16_t value) {
  return [=](std::string& b) { putInt16(b, descriptionAt(b, variable) + offset, value); };
}
// Overwrites as many bytes as value has, so the file keeps its length and the byte offsets named
// in the expected messages stay right.
std::function<void(std::string&)> text(std::function<std::size_t(const std::string&)> at, std::string value) {
  return [=](std::string& b) { b.replace(at(b), value.size(), value); };
}

TEST(XptFileReaderTest, HeadersThatLieAreErrorsOrWarnings) {
  XptFileBuilder good;
  // Member A starts at byte 240, its descriptions end at 920 and are padded to 960, and its OBS
  // header and 80 bytes of data bring member B to 1120. From there B's DSCRPTR header is at 1200,
  // its NAMESTR header at 1440 and its OBS header at 2000, the offsets the messages name.
  good.library().member("A", {characterVariable("C", 8), numericVariable("N")});
  good.observation({XptFileBuilder::text("one", 8), XptFileBuilder::numeric(1)});
  good.observation({XptFileBuilder::text("two", 8), XptFileBuilder::numeric(2)}).padToRecord();
  good.member("B",
              {characterVariable("NAME", 8), numericVariable("AGE"), numericVariable("WHEN", 8, "DATE")});
  good.observation({XptFileBuilder::text("x", 8), XptFileBuilder::numeric(3), XptFileBuilder::numeric(4)});
  good.observation({XptFileBuilder::text("y", 8), XptFileBuilder::numeric(5), XptFileBuilder::numeric(6)});
  good.padToRecord();
  const auto member = [](int nth) {
    return [=](const std::string& b) { return headerAt(b, "MEMBER", nth); };
  };
  const auto namestr = [](const std::string& b) { return headerAt(b, "NAMESTR", 1); };
  const auto details = [](const std::string& b) { return headerAt(b, "DSCRPTR", 1) + 80; };
  const std::string member2 = "built.xpt: member B, ";  // then the variable
  // How a message names the place depends on how far reading has got. A damaged MEMBER header is
  // reported under member A, the last one known; a bad DSCRPTR header under "member #2", whose
  // name has not been read yet; later faults under member B.
  const std::string memberB = "built.xpt: member B: ";

  // Rows are 0 when the library header is bad, 2 when member B fails after A's two observations,
  // and 4 when nothing is lost. In B, NAME covers bytes 0 to 7 and AGE 8 to 15, so WHEN at
  // position 12 overlaps AGE, and at 1000 it leaves bytes 16 to 999 unclaimed.
  const std::vector<Damage> rows = {
      // What the observations cannot be read right without.
      {"library header text", text([](auto&) { return 27; }, "X"), "error",
       "built.xpt: not a SAS transport file", 0},
      {"cut in the library header", [](std::string& b) { b.resize(200); }, "error",
       "built.xpt: the file ends inside the library header (200 of 240 bytes)", 0},
      {"member header text", text([=](auto& b) { return member(1)(b) + 22; }, "X"), "error",
       "built.xpt: member A: the member header record at byte 1120 is damaged: 'HEADER RECORD*******MEXBER  "
       "HEADER "
       "RECORD!!!!!!!'",
       2},
      {"member header bit flip", text([=](auto& b) { return member(1)(b) + 4; }, "F"), "error",
       "the member header record at byte 1120 is damaged", 2},
      {"cut in the member header", [=](std::string& b) { b.resize(member(1)(b) + 40); }, "error",
       "built.xpt: member A: the file ends inside the member header record at byte 1120", 2},
      {"cut in the descriptor header", [=](std::string& b) { b.resize(member(1)(b) + 120); }, "error",
       "built.xpt: member #2: the file ends inside the DSCRPTR header record (40 of 80 bytes at byte 1200)",
       2},
      {"descriptor header text", text([](auto& b) { return headerAt(b, "DSCRPTR", 1) + 25; }, "x"), "error",
       "built.xpt: member #2: the DSCRPTR header record expected at byte 1200 is 'HEADER "
       "RECORD*******DSCRPxR",
       2},
      {"NAMESTR header text", text([=](auto& b) { return namestr(b) + 2; }, "a"), "error",
       memberB + "the NAMESTR header record expected at byte 1440 is 'HEaDER", 2},
      {"OBS header text", text([](auto& b) { return headerAt(b, "OBS     ", 1) + 20; }, "0BS"), "error",
       memberB + "the OBS header record expected at byte 2000 is 'HEADER RECORD*******0BS", 2},
      {"description size", text([=](auto& b) { return member(1)(b) + 74; }, "0150"), "error",
       "description size '0150' in bytes 74 to 77 is neither 0140 nor 0136", 2},
      {"variable count fewer", text([=](auto& b) { return namestr(b) + 57; }, "2"), "error",
       memberB + "the NAMESTR header record's variable count 2 is fewer than the descriptions that follow",
       2},
      {"variable count more", text([=](auto& b) { return namestr(b) + 57; }, "4"), "error",
       memberB +
           "the NAMESTR header record's variable count 4 is more than the 3 descriptions before the header "
           "record 'HEADER RECORD*******OBS",
       2},
      {"variable count not a number", text([=](auto& b) { return namestr(b) + 56; }, "x"), "error",
       memberB + "the NAMESTR header record's variable count '00x3' in bytes 54 to 57 is not a number", 2},
      {"numeric length 0", field16(1, 4, 0), "error",
       member2 + "variable 2 (AGE): numeric length 0 is not 1 to 8 bytes", 2},
      {"numeric length negative", field16(1, 4, -8), "error", "variable 2 (AGE): numeric length -8", 2},
      {"numeric length 9", field16(2, 4, 9), "error", "variable 3 (WHEN): numeric length 9", 2},
      {"character length 0", field16(0, 4, 0), "error",
       "variable 1 (NAME): character length 0 is not above 0", 2},
      {"character length above 200", field16(0, 4, 201), "error", "character length 201 is above 200", 2},
      {"position overlapping", [](std::string& b) { putInt32(b, descriptionAt(b, 2) + 84, 12); }, "error",
       member2 + "variable 3 (WHEN): position 12 with length 8 overlaps variable 2 (AGE) at position 8", 2},
      {"position out of range", [](std::string& b) { putInt32(b, descriptionAt(b, 2) + 84, 1000); }, "error",
       "variable 3 (WHEN): position 1000 is out of range: bytes 16 to 999 of the observation belong to no "
       "variable",
       2},
      {"position negative", [](std::string& b) { putInt32(b, descriptionAt(b, 0) + 84, -1); }, "error",
       "variable 1 (NAME): position -1 is negative", 2},
      {"variable number out of order", field16(2, 6, 7), "error",
       "variable 3 (WHEN): variable number 7 is out of order (3 expected)", 2},
      {"unknown type", field16(1, 0, 3), "error", "variable 2 (AGE): type 3 is neither 1 (numeric) nor 2", 2},
      {"blank name", text([](auto& b) { return descriptionAt(b, 1) + 8; }, "   "), "error",
       "variable 2 (): the name is empty or blank", 2},
      {"names differing in case", text([](auto& b) { return descriptionAt(b, 2) + 8; }, "age "), "error",
       "variable 3 (age): the name differs only in case from variable 2 (AGE)", 2},
      // What leaves every value right.
      {"library timestamp", text([](auto&) { return 80 + 66; }, "XYZ"), "warning",
       "built.xpt: the library's created timestamp '01XYZ24:00:00:00' is not a timestamp", 4},
      {"member timestamp", text([=](auto& b) { return details(b) + 80 + 8; }, "25"), "warning",
       memberB + "the member's modified timestamp '01JAN24:25:00:00'", 4},
      {"operating system not ASCII", text([](auto&) { return 80 + 33; }, "\xE9"), "warning",
       "the library's operating system text 'X\\xE9"
       "4_10PR' is not ASCII text",
       4},
      {"version not ASCII", text([=](auto& b) { return details(b) + 25; }, "\xFF"), "warning",
       "the member's version text '9\\xFF"
       "4' is not ASCII text",
       4},
      {"format width", field16(2, 64, -1), "warning",
       member2 + "variable 3 (WHEN): format width -1 is negative", 4},
      {"format decimals", field16(2, 66, 40), "warning",
       "variable 3 (WHEN): format decimals 40 are not 0 to 31", 4},
      {"informat decimals", field16(1, 82, -2), "warning", "variable 2 (AGE): informat decimals -2", 4},
      {"justification", field16(0, 68, 5), "warning", "justification 5 is neither 0 (left) nor 1 (right)", 4},
      {"reserved name", text([](auto& b) { return descriptionAt(b, 1) + 8; }, "_N_ "), "warning",
       "variable 2 (_N_): the name is a reserved name", 4},
      {"format name not ASCII", text([](auto& b) { return descriptionAt(b, 2) + 57; }, "\xC4"), "warning",
       "format name 'D\\xC4"
       "TE' is not ASCII text",
       4},
      {"digits of a header changed", text([](auto& b) { return headerAt(b, "OBS     ", 0) + 50; }, "7"),
       "warning", "built.xpt: member A: the OBS header record holds '007", 4},
  };

  ASSERT_EQ(readUntilError(good.bytes()).error, "");
  for (const Damage& row : rows) {
    SCOPED_TRACE(row.what);
    std::string bytes = good.bytes();
    row.apply(bytes);
    // Guards the table itself: damage that happened to write the bytes already there would test
    // nothing.
    EXPECT_NE(bytes, good.bytes());
    std::istringstream in(bytes);
    // Built outside the try block, so the rows with a bad library header pass only if the error
    // comes from nextMember and not from the constructor.
    XptFileReader reader(in, "built.xpt");
    std::size_t produced = 0;
    std::string error;
    std::vector<std::string> warnings;
    try {
      while (reader.nextMember()) {
        while (reader.nextObservation()) ++produced;
        for (std::string& w : reader.takeWarnings()) warnings.push_back(std::move(w));
      }
    } catch (const XptError& e) {
      error = e.what();
    }
    // Collects what the loop missed, since an exception skips the call inside it. Each warning
    // must be handed over once: if this call returned the same ones again, the count of exactly
    // one below would fail.
    for (std::string& w : reader.takeWarnings()) warnings.push_back(std::move(w));
    EXPECT_EQ(produced, row.rows);
    if (std::string(row.kind) == "error") {
      EXPECT_NE(error.find(row.message), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      // Exactly one warning is allowed, so a single damaged field must not set off others. The
      // check for an empty list keeps the failure text from indexing into nothing.
      ASSERT_EQ(warnings.size(), 1u) << (warnings.empty() ? "" : warnings[0] + " | " + warnings.back());
      EXPECT_NE(warnings[0].find(row.message), std::string::npos) << warnings[0];
    }
  }
}

// A version 8 file as the layout of versions 8 and 9 writes it: long names in the descriptions
// and again in a LABELV9 record, with a label over 40 bytes and a format with its width.
TEST(XptFileReaderTest, ReadsVersion8FilesWithLongNamesLabelsAndFormats) {
  const auto padded = [](std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
  };
  // Two bytes, high one first. The braces build the string from a list of characters, so a zero
  // high byte is kept and does not end the text.
  const auto int16 = [](int value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  const std::string longName = "A_VERY_LONG_NAME_OF_THIRTY_TWO_C";
  const std::string longLabel = "a label longer than the forty bytes a description has";
  const std::string zeros = "000000000000000000000000000000  ";
  std::string bytes =
      XptFileBuilder::headerRecord("LIBV8", zeros) + padded("SAS     SAS     SASLIB  9.4     X64_10PR", 64) +
      "01JAN24:00:00:00" + padded("01JAN24:00:00:00", 80) +
      XptFileBuilder::headerRecord("MEMBV8", "000000000000000001600000000140  ") +
      XptFileBuilder::headerRecord("DSCPTV8", zeros) + "SAS     " + padded("LONG_MEMBER_NAME", 32) +
      "SASDATA 9.4     X64_10PR01JAN24:00:00:00" + padded("01JAN24:00:00:00", 32) + padded("the member", 48) +
      XptFileBuilder::headerRecord("NAMSTV8", "000000000200000000000000000000  ");
  const auto description = [&](int type, int length, int number, const std::string& name,
                               const std::string& label, const std::string& format, const std::string& full,
                               int labelLength) {
    // Starts as 140 zero bytes, and each replace below puts in as many bytes as it takes out, so
    // the later offsets hold.
    std::string d(140, '\0');
    d.replace(0, 8, int16(type) + int16(0) + int16(length) + int16(number));
    // This field has room for 8 characters, so the long name is cut to "A_VERY_L" here and stands
    // in full in the 32 bytes at offset 88.
    d.replace(8, 8, padded(name.substr(0, 8), 8));
    d.replace(16, 40, padded(label.substr(0, 40), 40));
    // Only 40 of the label's 53 characters fit. The true length goes in at offset 120, and the
    // full text is found in the LABELV9 record alone.
    d.replace(56, 8, padded(format, 8));
    d.replace(72, 8, padded("", 8));
    d.replace(88, 32, padded(full, 32));
    d.replace(120, 2, int16(labelLength));
    d[87] = static_cast<char>(number == 1 ? 0 : 8);  // the position (the second value follows the first)
    return d;
  };
  bytes +=
      description(1, 8, 1, longName, longLabel, "DATETIME", longName, static_cast<int>(longLabel.size()));
  bytes += description(2, 5, 2, "text_val", "", "", "text_value", 0);
  // Two descriptions take 280 bytes, and 40 blanks bring them to 320, the next record boundary.
  bytes += std::string(40, ' ');
  bytes += XptFileBuilder::headerRecord("LABELV9", "2");
  // An entry is five 16-bit numbers, the variable number and then the lengths of its texts,
  // followed by those texts with nothing between them. The first takes 10 + 32 + 53 + 11 = 106
  // bytes and the second 10 + 10 = 20, so the second starts in the middle of a record.
  const std::string entries = int16(1) + int16(32) + int16(static_cast<int>(longLabel.size())) + int16(11) +
                              int16(0) + longName + longLabel + "DATETIME20." + int16(2) + int16(10) +
                              int16(0) + int16(0) + int16(0) + "text_value";
  // The entries come to 126 bytes, so 80 - 46 = 34 blanks fill the second record.
  bytes += entries + std::string(80 - entries.size() % 80, ' ');
  bytes += XptFileBuilder::headerRecord("OBSV8", "             2");
  // An observation is 8 + 5 = 13 bytes, two make 26, and the blanks on the next line fill the rest
  // of the record.
  bytes += XptFileBuilder::numeric(86400) + "hello" + XptFileBuilder::numeric(0) + "world";
  bytes += std::string(80 - 26, ' ');
  ASSERT_EQ(bytes.size() % 80, 0u);

  std::istringstream in(bytes);
  XptFileReader reader(in, "v8.xpt");
  ASSERT_TRUE(reader.nextMember());
  EXPECT_EQ(reader.version(), 8);
  const XptMember& member = reader.member();
  EXPECT_EQ(member.name, "LONG_MEMBER_NAME");
  EXPECT_EQ(member.label, "the member");
  ASSERT_EQ(member.variables.size(), 2u);
  EXPECT_EQ(member.variables[0].name, longName);
  EXPECT_EQ(member.variables[0].label, longLabel);
  // The LABELV9 entry holds "DATETIME20.", yet the format is the bare name: the width and the dot
  // have to be split off, or the cells would not be seen as date-times.
  EXPECT_EQ(member.variables[0].format, "DATETIME");
  EXPECT_EQ(member.variables[0].dateTimePattern(), "%m/%d/%Y %H:%M:%S");
  EXPECT_EQ(member.variables[1].name, "text_value");
  std::vector<std::string> rows;
  while (reader.nextObservation())
    rows.push_back(describe(reader.cells()[0]) + "|" + describe(reader.cells()[1]));
  EXPECT_EQ(rows, (std::vector<std::string>{"D:86400|T:hello", "D:0|T:world"}));
  EXPECT_FALSE(reader.nextMember());
  EXPECT_TRUE(reader.takeWarnings().empty());

  // Every member: a second one after the first's padding is read with its own headers.
  std::string second = bytes.substr(bytes.find("HEADER RECORD*******MEMBV8"));
  // The new name is padded to the 16 characters it replaces, so the second member keeps its
  // layout.
  second.replace(second.find("LONG_MEMBER_NAME"), 16, "SECOND_MEMBER   ");
  std::istringstream both(bytes + second);
  XptFileReader twice(both, "v8.xpt");
  std::vector<std::string> names;
  std::size_t observations = 0;
  while (twice.nextMember()) {
    // "text_value" is longer than the 8-byte name field, so finding it in both members shows that
    // the long names were read for each.
    names.push_back(twice.member().name + ":" + twice.member().variables[1].name);
    while (twice.nextObservation()) ++observations;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"LONG_MEMBER_NAME:text_value", "SECOND_MEMBER:text_value"}));
  EXPECT_EQ(observations, 4u);

  // A label entry for a variable number no description has is an error.
  std::string wrong = bytes;
  // Skips the 80-byte header and the high byte of the first entry's variable number, so the number
  // changes from 1 to 9.
  wrong[bytes.find("HEADER RECORD*******LABELV9") + 80 + 1] = 9;
  EXPECT_NE(errorOf(wrong).find(
                "built.xpt: member LONG_MEMBER_NAME: the LABELV9 record's entry 1 of 2 names variable "
                "number 9, which no description has"),
            std::string::npos)
      << errorOf(wrong);
}

}  // namespace
}  // namespace xpt
