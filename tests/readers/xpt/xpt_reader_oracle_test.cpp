// Every shared transport file read through CXPTReader and compared with the expectations the
// decoding layer's oracle test holds: members, record counts, the CSV-backed members value by
// value, and spot values of the others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "quorl/value.h"
#include "tests/support/test_data.h"
#include "xpt_oracle_data.h"
#include "xpt_reader_harness.h"

namespace xpt_reader_test {
namespace {

using ::testing::HasSubstr;
using xpt::testing::Expect;
using xpt::testing::isoSeconds;

std::string pathOf(const std::string& relative) {
  return (xpt::testing::oracleDataDir() / relative).string();
}

// The records of one member, in order.
std::vector<Record> memberRecords(const std::vector<Record>& records, const std::string& member) {
  std::vector<Record> out;
  // Relies on the reader giving each record a "Member" property; a record without one reads as an
  // empty text and is left out for any named member.
  for (const Record& record : records)
    if (record["Member"].text == member) out.push_back(record);
  return out;
}

// One value against its expected text: an empty text (or ".") means missing.
void expectValue(const Cell& cell, const std::string& want, Expect how, bool character) {
  // Tested before the missing-value rule, because an empty character value is still a string: an
  // empty text here expects kStringType, not kMissingType.
  if (character) {
    EXPECT_EQ(cell.type, quorl::kStringType);
    EXPECT_EQ(cell.text, want);
    return;
  }
  if (want.empty() || want == ".") {
    EXPECT_EQ(cell.type, quorl::kMissingType);
    return;
  }
  switch (how) {
    case Expect::kExact:
    case Expect::kRounded:
      // Either numeric type will do, as the CSV text does not tell them apart and the cell's
      // number is filled for both. A failed ASSERT leaves only this function; the calling test
      // goes on with the next value.
      ASSERT_TRUE(cell.type == quorl::kIntegerType || cell.type == quorl::kDoubleType) << cell.type;
      if (how == Expect::kExact) {
        EXPECT_EQ(cell.number, std::stod(want));
      } else {
        // The tolerance comes from the expected text itself, for columns whose CSV holds rounded
        // figures.
        EXPECT_NEAR(cell.number, std::stod(want), xpt::testing::printedRounding(want));
      }
      break;
    case Expect::kDate:
    case Expect::kDateTime:
    case Expect::kTime:
      ASSERT_EQ(cell.type, quorl::kDateTimeType);
      // Both sides go through isoSeconds before they are compared; the message shows the ISO form
      // as the reader gave it.
      EXPECT_EQ(isoSeconds(cell.iso), isoSeconds(want)) << cell.iso;
      break;
  }
}

TEST(XptReaderOracleTest, MembersAndRecordCountsOfEveryFile) {
  SKIP_WITHOUT_FOLDER(xpt::testing::oracleDataDir());
  for (const xpt::testing::FileCase& fileCase : xpt::testing::fileCases()) {
    SCOPED_TRACE(fileCase.file);
    const std::vector<Record> records = readFile(pathOf(fileCase.file));
    std::size_t total = 0;
    for (const auto& [member, count] : fileCase.members) {
      EXPECT_EQ(memberRecords(records, member).size(), count) << member;
      total += count;
    }
    // Catches records of a member that the expectations do not list, which the counts per member
    // would miss.
    EXPECT_EQ(records.size(), total);
  }
}

TEST(XptReaderOracleTest, MembersMatchingTheirCsv) {
  SKIP_WITHOUT_FOLDER(xpt::testing::oracleDataDir());
  for (const xpt::testing::CsvCase& csvCase : xpt::testing::csvCases()) {
    SCOPED_TRACE(csvCase.file);
    std::string member;
    for (const auto& fileCase : xpt::testing::fileCases())
      if (fileCase.file == csvCase.file) member = fileCase.members.at(csvCase.memberIndex).first;
    const std::vector<Record> records = memberRecords(readFile(pathOf(csvCase.file)), member);
    // A second read of the same file in another mode gives one record per variable, which tells
    // below whether a column is character or numeric.
    const std::vector<Record> variables =
        memberRecords(readFile(pathOf(csvCase.file), "Variable Information"), member);
    const xpt::testing::Csv csv = xpt::testing::readCsv(csvCase.csv);
    ASSERT_EQ(records.size(), csv.rows.size());
    // Keeps variables[column] within bounds in the loop below, as the row count check does for
    // records[row].
    ASSERT_EQ(variables.size(), csv.header.size());
    for (std::size_t column = 0; column < csv.header.size(); ++column) {
      std::string name = csv.header[column];
      // The names are expected in upper case whatever the CSV header uses. The cast to unsigned
      // char is needed because toupper is undefined for negative char values.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ASSERT_EQ(variables[column]["Variable"].text, name);
      const bool character = variables[column]["Type"].text == "Char";
      // Looked up by the upper-case name; a column without a rule is compared exactly.
      const auto rule = csvCase.how.find(name);
      for (std::size_t row = 0; row < csv.rows.size(); ++row) {
        SCOPED_TRACE(name + " row " + std::to_string(row + 1));
        // Ties the position to the name, so that cells[column] below is this variable's value: the
        // variables must be the record's first properties, in header order.
        ASSERT_EQ(records[row].names.at(column), name);
        // A CSV row may be shorter than the header; the columns it lacks count as empty, so
        // missing for numbers and an empty string for characters.
        const std::string want = column < csv.rows[row].size() ? csv.rows[row][column] : std::string();
        expectValue(records[row].cells[column], want,
                    rule == csvCase.how.end() ? Expect::kExact : rule->second, character);
      }
    }
  }
}

TEST(XptReaderOracleTest, SpotValues) {
  SKIP_WITHOUT_FOLDER(xpt::testing::oracleDataDir());
  struct Spot {
    const char* file;
    std::size_t record;
    const char* property;
    int type;
    std::string text;  // the ISO form for date-time values
  };
  // Spots of one file stand next to each other, since the loop below keeps only the file read
  // last; scattered ones would still pass but read the file again.
  const std::vector<Spot> spots = {
      {"sasxport/test2.xpt", 0, "RACE", quorl::kIntegerType, "2"},  // 3 bytes
      {"sasxport/test2.xpt", 0, "D1", quorl::kDateTimeType, "2002-03-03T00:00:00"},
      {"sasxport/test2.xpt", 0, "DT1", quorl::kDateTimeType, "2002-03-03T09:31:02"},
      {"sasxport/test2.xpt", 1, "T1", quorl::kDateTimeType, "1960-01-01T11:14:13"},
      {"sasxport/test2.xpt", 3, "LABEL", quorl::kStringType, "blue"},
      {"sasxport/test2.xpt", 3, "MIN", quorl::kIntegerType, "1"},
      {"sasxport/test2.xpt", 3, "FUZZ", quorl::kDoubleType, "1e-12"},
      {"sasxport/test2.xpt", 3, "PREFIX", quorl::kStringType, ""},
      {"sasxport/test.xpt", 0, "RACE", quorl::kStringType, "blue"},
      {"sasxport/test.xpt", 1, "RACE", quorl::kStringType, ""},
      {"sasxport/puromycin.xpt", 12, "STATE", quorl::kStringType, "untreated"},
      {"sasxport/puromycin.xpt", 12, "RATE", quorl::kDoubleType, "67"},
      {"pandas-stubs/SSHSV1_A.xpt", 1425, "SEQN", quorl::kDoubleType, "9964"},
      {"readstat-jl/types.xpt", 2, "vfloat", quorl::kMissingType, ". "},
      {"readstattables-jl/datetime13.xpt", 0, "DTTEST", quorl::kDateTimeType, "1960-01-02T10:17:36"},
      {"pyreadstat/sample.xpt", 2, "MYDATE", quorl::kDateTimeType, "1960-01-01T00:00:00"},
  };
  std::string loaded;
  std::vector<Record> records;
  for (const Spot& spot : spots) {
    SCOPED_TRACE(std::string(spot.file) + " record " + std::to_string(spot.record) + " " + spot.property);
    if (loaded != spot.file) {
      records = readFile(pathOf(spot.file));
      loaded = spot.file;
    }
    ASSERT_LT(spot.record, records.size());
    // A misspelt or absent property gives type -1 here, so it fails the type check instead of
    // passing as empty.
    const Cell cell = records[spot.record][spot.property];
    // The text alone would not do: RATE is a double whose text is "67", with nothing to set it
    // apart from an integer.
    EXPECT_EQ(cell.type, spot.type);
    EXPECT_EQ(cell.type == quorl::kDateTimeType ? cell.iso : cell.text, spot.text);
  }
  // The sum both independent readers give for the laboratory file.
  double seqn = 0;
  // Cells that are not numeric add 0, so a value decoded as missing lowers the sum.
  for (const Record& record : readFile(pathOf("pandas-stubs/SSHSV1_A.xpt"))) seqn += record["SEQN"].number;
  // Exact equality holds because whole numbers of this size add up in a double without rounding.
  EXPECT_EQ(seqn, 7176561.0);
}

}  // namespace
}  // namespace xpt_reader_test
