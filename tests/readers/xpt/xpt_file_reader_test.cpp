// Whole transport files built in memory: header pass, padding, observations, members and the
// errors a reader must report.
#include "xpt_file_reader.h"

#include <gtest/gtest.h>

#include <cstring>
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
  std::vector<std::string> variables;
  std::vector<std::vector<std::string>> rows;
};

std::string describe(const XptCell& cell) {
  switch (cell.kind) {
    case XptCellKind::kNumber: {
      std::ostringstream out;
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
      out << "D:" << cell.number;
      return out.str();
    }
  }
  return "?";
}

std::vector<ReadMember> readAll(const std::string& bytes, std::size_t piece = 0) {
  std::size_t at = 0;
  XptFileReader reader(
      [&](void* out, std::size_t count) {
        std::size_t n = std::min(count, bytes.size() - at);
        if (piece) n = std::min(n, piece);
        std::memcpy(out, bytes.data() + at, n);
        at += n;
        return n;
      },
      "built.xpt");
  std::vector<ReadMember> members;
  while (reader.nextMember()) {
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

std::vector<BuiltVariable> numerics(int count) {
  std::vector<BuiltVariable> variables;
  for (int i = 0; i < count; ++i) variables.push_back(numericVariable("V" + std::to_string(i + 1)));
  return variables;
}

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
    file.library().member("M", numerics(count));
    std::vector<std::string> first, second;
    for (int i = 0; i < count; ++i) {
      first.push_back(XptFileBuilder::numeric(i + 1));
      second.push_back(XptFileBuilder::numeric(-(i + 0.25)));
    }
    file.observation(first).observation(second).padToRecord();
    const auto members = readAll(file.bytes());
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members[0].variables.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(members[0].rows.size(), 2u);
    EXPECT_EQ(members[0].rows[0].back(), "N:" + std::to_string(count));
    EXPECT_EQ(members[0].rows[1][0], "N:-0.25");
  }
}

TEST(XptFileReaderTest, ReadsEveryValueKind) {
  XptFileBuilder file;
  file.library().member("KINDS", {characterVariable("NAME", 8), numericVariable("SHORT", 3),
                                  numericVariable("WHEN", 8, "date"), numericVariable("STAMP", 8, "DATETIME"),
                                  numericVariable("PLAIN", 8, "DATE9"), numericVariable("GONE")});
  file.observation({XptFileBuilder::text("ABC", 8), XptFileBuilder::numeric(1, 3),
                    XptFileBuilder::numeric(1.5), XptFileBuilder::numeric(86400), XptFileBuilder::numeric(3),
                    XptFileBuilder::missing('_')});
  file.observation({XptFileBuilder::text("  AB", 8), XptFileBuilder::missing('C', 3),
                    XptFileBuilder::missing('.'), XptFileBuilder::numeric(0), XptFileBuilder::numeric(0),
                    XptFileBuilder::missing('Z')});
  file.padToRecord();
  const auto members = readAll(file.bytes());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "KINDS");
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

PartialRead readUntilError(const std::string& bytes, const std::string& name = "built.xpt") {
  std::istringstream in(bytes);
  XptFileReader reader(in, name);
  PartialRead out;
  try {
    while (reader.nextMember()) {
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
  const std::string exact = file.bytes();
  file.padToRecord();
  const std::string padded = file.bytes();
  ASSERT_EQ(padded.size() - exact.size(), 32u);
  const std::string inObservation = "ends inside an observation";
  const std::string offGrid = "not a whole number of 80-byte records";

  struct Row {
    const char* what;
    std::string bytes;
    std::size_t rows;
    std::string error;  // a part of the truncation message; empty: none
  };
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
    for (const auto& cells : read.members[0].rows) EXPECT_EQ(cells[0].substr(0, 2), "N:");
    if (row.error.empty()) {
      EXPECT_EQ(read.error, "");
    } else {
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
  file.observation({XptFileBuilder::text("", 8), XptFileBuilder::text("", 8)});  // blank, mid-data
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
  file.member("EMPTY", {});
  file.member("SECOND", numerics(10));  // 80-byte observations: no padding before the next member
  std::vector<std::string> values;
  for (int i = 0; i < 10; ++i) values.push_back(XptFileBuilder::numeric(100 + i));
  file.observation(values);
  file.member("THIRD", {characterVariable("T", 100)});  // header inside an observation's reach
  file.observation({XptFileBuilder::text("  right-aligned", 100)});
  file.padToRecord();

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
  ASSERT_TRUE(reader.nextMember());
  EXPECT_EQ(reader.member().name, "B");
  EXPECT_EQ(reader.member().index, 1);
  ASSERT_TRUE(reader.nextObservation());
  EXPECT_EQ(reader.cells()[0].number, 7.0);
  EXPECT_FALSE(reader.nextObservation());
  EXPECT_FALSE(reader.nextMember());
}

TEST(XptFileReaderTest, ReadsShortDescriptions) {
  XptFileBuilder file;
  file.library().member("VMS", numerics(3), -1, true, 136);  // 408 bytes, 72 of padding
  file.observation({XptFileBuilder::numeric(1), XptFileBuilder::numeric(2), XptFileBuilder::numeric(3)});
  file.padToRecord();
  const auto members = readAll(file.bytes());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].rows, (std::vector<std::vector<std::string>>{{"N:1", "N:2", "N:3"}}));
}

TEST(XptFileReaderTest, RefusesFilesThatAreNotVersion5TransportFiles) {
  struct Row {
    const char* what;
    std::string bytes;
    const char* message;
  };
  XptFileBuilder v8;
  v8.raw(XptFileBuilder::headerRecord("LIBV8", "000000000000000000000000000000  "));
  v8.raw(std::string(160, ' '));
  const std::vector<Row> rows = {
      {"empty", "", "built.xpt: not a SAS transport file"},
      {"text", "name,value\n1,2\n", "built.xpt: not a SAS transport file"},
      {"member header first", XptFileBuilder::headerRecord("MEMBER", "") + std::string(80, ' '),
       "built.xpt: not a SAS transport file"},
      {"version 8", v8.bytes(), "built.xpt: this is a version 8 transport file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(errorOf(row.bytes).rfind(row.message, 0), 0u) << errorOf(row.bytes);
  }
}

TEST(XptFileReaderTest, BadDescriptionsFailBeforeAnyObservation) {
  struct Row {
    const char* what;
    std::vector<BuiltVariable> variables;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"numeric length 0",
       {numericVariable("OK"), numericVariable("ZERO", 0)},
       "built.xpt: member BAD, variable ZERO: numeric length 0 is not 1 to 8 bytes"},
      {"numeric length 9",
       {numericVariable("NINE", 9), numericVariable("OK")},
       "built.xpt: member BAD, variable NINE: numeric length 9 is not 1 to 8 bytes"},
      {"beyond the observation",
       {characterVariable("FAR", 20), atPosition(numericVariable("LAST"), 0)},
       "built.xpt: member BAD, variable FAR: the value at position 0 with length 20 lies beyond the "
       "observation of 8 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    XptFileBuilder file;
    file.library().member("BAD", row.variables).raw(std::string(160, 'A'));
    std::istringstream in(file.bytes());
    XptFileReader reader(in, "built.xpt");
    ASSERT_TRUE(reader.nextMember());
    EXPECT_EQ(reader.member().variables.size(), row.variables.size());  // still listed
    try {
      reader.nextObservation();
      ADD_FAILURE() << "no error";
    } catch (const XptError& error) {
      EXPECT_STREQ(error.what(), row.message);
      EXPECT_EQ(error.source(), "built.xpt");
      EXPECT_EQ(error.member(), "BAD");
    }
  }
}

TEST(XptFileReaderTest, TruncatedDescriptionsKeepWhatWasRead) {
  XptFileBuilder file;
  file.library().member("CUT", numerics(5));
  const std::size_t descriptions = 8 * 80;  // header records before the descriptions
  const std::string cut = file.bytes().substr(0, descriptions + 2 * 140 + 70);

  std::istringstream in(cut);
  XptFileReader reader(in, "cut.xpt");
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
          throw;
        }
      },
      XptError);
  EXPECT_FALSE(reader.nextMember());

  // Descriptions complete, but the file ends before the OBS header.
  XptFileBuilder noObs;
  noObs.library().member("NOOBS", numerics(2), -1, false);
  EXPECT_EQ(errorOf(noObs.bytes()), "built.xpt: member NOOBS: the file ends before the OBS header record");
}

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

TEST(XptFileReaderTest, BadVariableCountIsReported) {
  XptFileBuilder file;
  file.library();
  file.raw(XptFileBuilder::headerRecord("MEMBER", "000000000000000001600000000140  "));
  file.raw(XptFileBuilder::headerRecord("NAMESTR", "000000ABCD00000000000000000000"));
  EXPECT_EQ(errorOf(file.bytes()),
            "built.xpt: the NAMESTR header record holds no variable count in bytes 54 to 57");
}

}  // namespace
}  // namespace xpt
