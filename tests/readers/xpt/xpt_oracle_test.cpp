// Every transport file of the shared test data, read and compared observation by observation with
// values that other programs or the writing programs established independently.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_data.h"
#include "xpt_error.h"
#include "xpt_file_reader.h"
#include "xpt_oracle_data.h"

namespace xpt {
namespace {

using testing::Csv;
using testing::Expect;
using testing::isoSeconds;
using testing::printedRounding;
using testing::readCsv;

// Set up before main runs, by a function in another source file. That works in any order of
// initialization because oracleDataDir uses no global objects of its own.
const std::filesystem::path kDataDir = testing::oracleDataDir();

struct Member {
  std::string name;
  std::vector<XptVariable> variables;
  std::vector<std::vector<XptCell>> rows;
  std::vector<std::string> texts;  // keeps the text cells' bytes alive
};

// Reads a whole file into memory. Kinds and numbers of the returned cells can be used freely, but
// the reader is gone by then, so the tests take the character values from readTexts.
std::vector<Member> readFile(const std::string& relative) {
  std::ifstream in(kDataDir / relative, std::ios::binary);
  // A file that cannot be opened is reported by name, so it cannot pass for a transport file
  // without members.
  if (!in) throw std::runtime_error("cannot open " + relative);
  XptFileReader reader(in, relative);
  std::vector<Member> members;
  while (reader.nextMember()) {
    // Name and variables are copied while the reader still stands on this member, before its
    // observations and the next member are read.
    Member member{reader.member().name, reader.member().variables, {}, {}};
    std::vector<std::vector<std::size_t>> textIndex;
    while (reader.nextObservation()) member.rows.push_back(reader.cells());
    members.push_back(std::move(member));
  }
  return members;
}

// Text cells point into the reader's buffer; re-read with copies to compare texts safely.
std::vector<std::vector<std::string>> readTexts(const std::string& relative, int memberIndex) {
  // Not checked for failure here, because each test calls readFile on the same file first and that
  // throws.
  std::ifstream in(kDataDir / relative, std::ios::binary);
  XptFileReader reader(in, relative);
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; reader.nextMember(); ++i) {
    // Moves on without reading the observations, so this also relies on nextMember passing over
    // whatever was left unread.
    if (i != memberIndex) continue;
    while (reader.nextObservation()) {
      std::vector<std::string> row;
      // Copies the bytes before the next observation is read. Each cell gets an entry, numeric
      // ones included, so the column index is the same as in the variables.
      for (const XptCell& cell : reader.cells()) row.emplace_back(cell.text);
      rows.push_back(row);
    }
  }
  return rows;
}

// Compares one cell with its expected text: an empty text (or ".") means missing.
void expectCell(const XptCell& cell, const std::string& want, Expect how) {
  // Comes before the switch, so it applies to every kind of comparison: a missing date must be
  // kMissing, not a date-time cell. Only numeric cells may be passed in, since an empty character
  // value is kText.
  if (want.empty() || want == ".") {
    EXPECT_EQ(cell.kind, XptCellKind::kMissing);
    return;
  }
  switch (how) {
    case Expect::kExact:
      // A failed ASSERT leaves only this function; the caller goes on with its next cell.
      ASSERT_EQ(cell.kind, XptCellKind::kNumber);
      EXPECT_EQ(cell.number, std::stod(want));
      break;
    case Expect::kRounded:
      ASSERT_EQ(cell.kind, XptCellKind::kNumber);
      // The expected text was rounded when printed, so the cell may differ by half a unit of its
      // last digit: 0.005 for a text with two decimals.
      EXPECT_NEAR(cell.number, std::stod(want), printedRounding(want));
      break;
    case Expect::kDate:
      ASSERT_EQ(cell.kind, XptCellKind::kDateTime);
      // Checks both conversions. The stored number counts days, so the seconds are a product,
      // while the days are compared with the expected seconds divided by 86400.
      EXPECT_EQ(cell.secondsSince1960(), isoSeconds(want));
      EXPECT_EQ(cell.daysSince1960(), isoSeconds(want) / 86400);
      break;
    case Expect::kDateTime:
    case Expect::kTime:
      ASSERT_EQ(cell.kind, XptCellKind::kDateTime);
      // Date-times and times of day are handled alike, as both count seconds; isoSeconds puts a
      // bare time on 1960-01-01, where the day part is zero.
      EXPECT_EQ(cell.dateTime->unit, XptDateTimeUnit::kSeconds);
      EXPECT_EQ(cell.secondsSince1960(), isoSeconds(want));
      break;
  }
}

// Compares a member with an expected CSV whose columns follow the variables. Character variables
// compare as texts; `how` gives the comparison of the numeric columns by name (kExact otherwise).
void expectMemberMatchesCsv(const std::string& file, int memberIndex, const std::string& csvFile,
                            const std::map<std::string, Expect>& how = {}) {
  SCOPED_TRACE(file + " against " + csvFile);
  const std::vector<Member> members = readFile(file);
  // Guards the index in the next line. A failure here or below ends only this comparison, so the
  // remaining CSV cases still run.
  ASSERT_GT(members.size(), static_cast<std::size_t>(memberIndex));
  const Member& member = members[memberIndex];
  const auto texts = readTexts(file, memberIndex);
  const Csv csv = readCsv(csvFile);
  ASSERT_EQ(member.rows.size(), csv.rows.size());
  for (std::size_t column = 0; column < member.variables.size(); ++column) {
    const XptVariable& variable = member.variables[column];
    std::string header = csv.header.at(column);
    // The CSV may write the names in another case than the file, so its header is raised to upper
    // case first. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    for (char& c : header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(variable.name, header);
    // Looked up by the variable's name as stored, so the keys of how must be written the same way.
    const auto rule = how.find(variable.name);
    for (std::size_t row = 0; row < csv.rows.size(); ++row) {
      SCOPED_TRACE(variable.name + " row " + std::to_string(row + 1));
      // A row with fewer fields than variables counts as having empty ones at its end, meaning
      // missing for a number and an empty text for characters.
      const std::string want = column < csv.rows[row].size() ? csv.rows[row][column] : std::string();
      const XptCell& cell = member.rows[row][column];
      if (variable.isCharacter()) {
        EXPECT_EQ(cell.kind, XptCellKind::kText);
        EXPECT_EQ(texts[row][column], want);
      } else {
        expectCell(cell, want, rule == how.end() ? Expect::kExact : rule->second);
      }
    }
  }
}

// Walks the data folder so that a newly added transport file fails the test until fileCases has an
// entry for it.
TEST(XptOracleTest, EverySharedFileIsCovered) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  std::set<std::string> covered;
  for (const testing::FileCase& fileCase : testing::fileCases()) covered.insert(fileCase.file);
  ASSERT_TRUE(std::filesystem::is_directory(kDataDir)) << kDataDir;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kDataDir)) {
    const std::string name = entry.path().filename().string();
    // Looks for .xpt anywhere in the name instead of comparing the extension, which also catches
    // .xpt5 and .xpt8.
    if (!entry.is_regular_file() || name.find(".xpt") == std::string::npos) continue;
    // Made relative, with forward slashes on every platform, to match the way the table spells its
    // paths.
    EXPECT_TRUE(covered.count(std::filesystem::relative(entry.path(), kDataDir).generic_string()))
        << "no oracle case for " << entry.path();
  }
}

TEST(XptOracleTest, MembersAndObservationCountsOfEveryFile) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  for (const testing::FileCase& fileCase : testing::fileCases()) {
    SCOPED_TRACE(fileCase.file);
    const std::vector<Member> members = readFile(fileCase.file);
    // Has to hold before both lists are walked with the same index.
    ASSERT_EQ(members.size(), fileCase.members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].name, fileCase.members[i].first);
      EXPECT_EQ(members[i].rows.size(), fileCase.members[i].second);
    }
  }
}

TEST(XptOracleTest, MembersMatchingTheirCsv) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  for (const testing::CsvCase& csvCase : testing::csvCases())
    expectMemberMatchesCsv(csvCase.file, csvCase.memberIndex, csvCase.csv, csvCase.how);
}

TEST(XptOracleTest, SasWrittenSample) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  const auto members = readFile("pyreadstat/sample.xpt");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "SAMPLE");
  // These patterns are the ones found for the formats YYMMDD, DATETIME and TIME, so the variables
  // were recognized as dates and times when the descriptions were read.
  EXPECT_EQ(members[0].variables[2].dateTimePattern(), "%y%m%d");
  EXPECT_EQ(members[0].variables[3].dateTimePattern(), "%m/%d/%Y %H:%M:%S");
  EXPECT_EQ(members[0].variables[6].dateTimePattern(), "%H:%M:%S");
  // A stored zero is zero, not 16^-65.
  EXPECT_EQ(members[0].rows[2][2].number, 0.0);
}

// The second and third members can be read correctly only if the end of the observations before
// them is found. Their variables differ in number and length, so descriptions left over from an
// earlier member would show.
TEST(XptOracleTest, ThreeMembersEachWithItsOwnVariables) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  const auto members = readFile("sasxport/test2.xpt");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "TEST");
  EXPECT_EQ(members[1].name, "FORMAT");
  EXPECT_EQ(members[2].name, "Z");
  EXPECT_EQ(members[0].rows.size(), 2u);
  EXPECT_EQ(members[1].rows.size(), 3u);
  EXPECT_EQ(members[2].rows.size(), 100u);
  EXPECT_EQ(members[1].variables.size(), 21u);
  EXPECT_EQ(members[2].variables.size(), 6u);

  // TEST: raw SAS numbers and their ISO forms.
  const Csv test = readCsv("sasxport/test2.TEST.expected.csv");
  ASSERT_EQ(test.rows.size(), 2u);
  for (std::size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const auto& cells = members[0].rows[row];
    const auto& want = test.rows[row];
    expectCell(cells[0], want[0], Expect::kExact);  // RACE, 3 bytes
    expectCell(cells[1], want[1], Expect::kExact);  // AGE, 4 bytes
    // Compares the number only and not the kind, because these cells are date-times; the three
    // checks below cover kind and unit.
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(cells[c].number, std::stod(want[c]));
    expectCell(cells[2], want[5], Expect::kDate);
    expectCell(cells[3], want[6], Expect::kDateTime);
    expectCell(cells[4], want[7], Expect::kTime);
  }
  EXPECT_EQ(members[0].variables[1].label, "Age at Beginning of Study");
  EXPECT_EQ(members[0].variables[0].format, "RACE");
  EXPECT_EQ(members[0].variables[2].dateTimePattern(), "%m/%d/%y");

  // FORMAT: the CNTLOUT table of VALUE race 1=green 2=blue 3=purple.
  const auto texts = readTexts("sasxport/test2.xpt", 1);
  const char* labels[] = {"green", "blue", "purple"};
  for (std::size_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const auto& cells = members[1].rows[row];
    EXPECT_EQ(texts[row][0], "RACE");
    // The expected text has no blanks in front, so this also shows that character values are
    // trimmed on the left.
    EXPECT_EQ(texts[row][1], std::to_string(row + 1));  // right-aligned in the file
    EXPECT_EQ(texts[row][2], std::to_string(row + 1));
    EXPECT_EQ(texts[row][3], labels[row]);
    EXPECT_EQ(cells[4].number, 1.0);    // MIN, 3 bytes
    EXPECT_EQ(cells[5].number, 40.0);   // MAX
    EXPECT_EQ(cells[6].number, 6.0);    // DEFAULT
    EXPECT_EQ(cells[7].number, 6.0);    // LENGTH
    EXPECT_EQ(cells[8].number, 1e-12);  // FUZZ, 8 bytes
    EXPECT_EQ(texts[row][9], "");       // PREFIX
    EXPECT_EQ(cells[10].number, 0.0);   // MULT
    EXPECT_EQ(cells[12].number, 0.0);   // NOEDIT
    EXPECT_EQ(texts[row][13], "N");     // TYPE
    EXPECT_EQ(texts[row][14], "N");
    EXPECT_EQ(texts[row][15], "N");
  }

  // Z: numerics of 3 to 8 bytes, printed to 7 or 8 significant digits.
  const Csv z = readCsv("sasxport/test2.Z.expected-head.csv");
  ASSERT_EQ(z.rows.size(), 6u);
  for (std::size_t row = 0; row < z.rows.size(); ++row) {
    for (std::size_t column = 0; column < 6; ++column) {
      SCOPED_TRACE(z.header[column] + " row " + std::to_string(row + 1));
      // The lengths rise with the column, from 3 bytes in the first to 8 in the sixth, so each
      // shortened form of a number is met once.
      ASSERT_EQ(members[2].variables[column].length, static_cast<int>(column + 3));
      expectCell(members[2].rows[row][column], z.rows[row][column], Expect::kRounded);
    }
  }
  for (const auto& cells : members[2].rows) {
    for (const XptCell& cell : cells) {
      // Applies to all 100 rows. A number decoded from the wrong offset would most likely come out
      // missing or outside the range from 0 to 1.
      ASSERT_EQ(cell.kind, XptCellKind::kNumber);
      EXPECT_GE(cell.number, 0.0);
      EXPECT_LT(cell.number, 1.0);
    }
  }
}

// The last observation starts with a blank text, and blanks are also what fills up the last record
// of a transport file. The row must still be counted and its text be empty.
TEST(XptOracleTest, BlankTextInTheLastRecordIsKept) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  // test.xpt holds the TEST rows of test2.xpt, written by another program, RACE as text.
  const auto members = readFile("sasxport/test.xpt");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "W.TEST");
  ASSERT_EQ(members[0].rows.size(), 2u);
  const auto texts = readTexts("sasxport/test.xpt", 0);
  EXPECT_EQ(texts[0][0], "blue");
  EXPECT_EQ(texts[1][0], "");
  EXPECT_EQ(members[0].variables[0].format, "RACE");
  const Csv test = readCsv("sasxport/test2.TEST.expected.csv");
  for (std::size_t row = 0; row < 2; ++row) {
    // Starts at 1 because RACE is a text here but a number in the CSV, which was made for the
    // other file. The dates are compared as plain numbers, so in this file they must decode as
    // kNumber.
    for (std::size_t column = 1; column <= 4; ++column) {
      expectCell(members[0].rows[row][column], test.rows[row][column], Expect::kExact);
    }
  }
}

TEST(XptOracleTest, Puromycin) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  // The public Puromycin data set, as both independent readers give it.
  const double conc[] = {0.02, 0.02, 0.06, 0.06, 0.11, 0.11, 0.22, 0.22, 0.56, 0.56, 1.10, 1.10,
                         0.02, 0.02, 0.06, 0.06, 0.11, 0.11, 0.22, 0.22, 0.56, 0.56, 1.10};
  const double rate[] = {76, 47, 97, 107, 123, 139, 159, 152, 191, 201, 207, 200,
                         67, 51, 84, 86,  98,  115, 131, 124, 144, 158, 160};
  const auto members = readFile("sasxport/puromycin.xpt");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "PUROMYCI");
  ASSERT_EQ(members[0].rows.size(), 23u);
  const auto texts = readTexts("sasxport/puromycin.xpt", 0);
  for (std::size_t row = 0; row < 23; ++row) {
    SCOPED_TRACE(row);
    // Compared without tolerance: the decoded value has to be the very double that the literal,
    // such as 0.02, stands for.
    EXPECT_EQ(members[0].rows[row][0].number, conc[row]);
    EXPECT_EQ(members[0].rows[row][1].number, rate[row]);
    // The first 12 rows are treated and the remaining 11 untreated.
    EXPECT_EQ(texts[row][2], row < 12 ? "treated" : "untreated");
  }
}

TEST(XptOracleTest, LaboratoryFile) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  // Figures on which both independent readers agree.
  const auto members = readFile("pandas-stubs/SSHSV1_A.xpt");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "SSHSV1_A");
  EXPECT_EQ(members[0].variables[0].label, "Respondent sequence number");
  EXPECT_EQ(members[0].variables[1].label, "Herpes I");
  const auto& rows = members[0].rows;
  ASSERT_EQ(rows.size(), 1426u);
  // The sum over all sequence numbers shows a lost, repeated or misread row without listing 1426
  // values. They are whole numbers and the total is far below 2^53, so adding them as doubles is
  // exact.
  double seqn = 0;
  // Indexed by the answer itself, 1 to 3; element 0 stays unused. The expected counts add up to
  // all rows: 612 + 813 + 1 = 1426.
  int counts[4] = {};
  for (const auto& cells : rows) {
    ASSERT_EQ(cells[0].kind, XptCellKind::kNumber);
    ASSERT_EQ(cells[1].kind, XptCellKind::kNumber);
    seqn += cells[0].number;
    const double value = cells[1].number;
    // Also keeps the index in the next line within the array, so it must stay in front of it.
    ASSERT_TRUE(value == 1 || value == 2 || value == 3) << value;
    ++counts[static_cast<int>(value)];
  }
  EXPECT_EQ(seqn, 7176561.0);
  EXPECT_EQ(counts[1], 612);
  EXPECT_EQ(counts[2], 813);
  EXPECT_EQ(counts[3], 1);
  // The first and last rows are checked by value, because a sum and counts would not notice rows
  // in the wrong order.
  EXPECT_EQ(rows.front()[0].number, 3.0);
  EXPECT_EQ(rows.front()[1].number, 2.0);
  EXPECT_EQ(rows.back()[0].number, 9964.0);
  EXPECT_EQ(rows.back()[1].number, 2.0);
}

TEST(XptOracleTest, NonSasWriterTypes) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  const auto members = readFile("readstat-jl/types.xpt");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "types");
  EXPECT_EQ(members[0].variables[0].number, 0);  // counts from 0 in this file
  EXPECT_EQ(members[0].variables[0].format, "");
  EXPECT_EQ(members[0].variables[0].informat, "");
  const Csv csv = readCsv("readstat-jl/types.expected.csv");
  ASSERT_EQ(members[0].rows.size(), csv.rows.size());
  const auto texts = readTexts("readstat-jl/types.xpt", 0);
  for (std::size_t row = 0; row < csv.rows.size(); ++row) {
    SCOPED_TRACE(row);
    const auto& cells = members[0].rows[row];
    const std::string& vfloat = csv.rows[row][0];
    if (vfloat == ".") {
      EXPECT_EQ(cells[0].kind, XptCellKind::kMissing);
      // The plain missing value is the dot followed by a blank, always two characters like .A or
      // ._, so it differs from the single dot in the CSV.
      EXPECT_EQ(cells[0].text, ". ");
    } else {
      // The value was a single-precision float, widened when written.
      EXPECT_EQ(cells[0].number, static_cast<double>(std::stof(vfloat)));
    }
    for (std::size_t column = 1; column <= 4; ++column)
      expectCell(cells[column], csv.rows[row][column], Expect::kExact);
    // The sixth column is character data, so a field absent from the CSV row stands for an empty
    // text, not for a missing value.
    EXPECT_EQ(texts[row][5], csv.rows[row].size() > 5 ? csv.rows[row][5] : "");
  }
}

TEST(XptOracleTest, DateTimeWithWidth) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  const auto members = readFile("readstattables-jl/datetime13.xpt");
  ASSERT_EQ(members.size(), 1u);
  ASSERT_EQ(members[0].rows.size(), 1u);
  // The file keeps the width apart from the name. Joined as DATETIME13 the name would match no
  // date-time format, since only whole names are looked up.
  EXPECT_EQ(members[0].variables[0].format, "DATETIME");
  EXPECT_EQ(members[0].variables[0].formatLength, 13);
  // One day is 86400 seconds and 10:17:36 is 36000 + 1020 + 36 = 37056, together the stored
  // 123456.
  expectCell(members[0].rows[0][0], "1960-01-02T10:17:36", Expect::kDateTime);
  EXPECT_EQ(members[0].rows[0][0].number, 123456.0);
}

// Without variables an observation has no bytes. The reader has to report the end at once, since
// the loop in readFile runs until nextObservation returns false.
TEST(XptOracleTest, MemberWithoutVariables) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  const auto members = readFile("selik-xport/example.xpt");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "EMPTY");
  EXPECT_TRUE(members[0].variables.empty());
  EXPECT_TRUE(members[0].rows.empty());
}

// readstat's CSV of a file: a header of names, then rows; fields quoted with ", "" inside.
std::vector<std::vector<std::string>> readQuotedCsv(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Starts with one empty field, so even an empty line gives a row of one field, and a closing
    // comma adds an empty last field by itself.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // A doubled quote inside quotes must be tested before the single one, or it would close and
      // reopen the field and be lost. The line "a""b",c gives the fields a"b and c.
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// The version 8 files (long names, a LABELV8 record, values stored in another order than their
// positions say) against readstat, an independent reader, where it is installed.
TEST(XptOracleTest, Version8FilesEqualReadstat) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  const std::filesystem::path readstat = "/usr/bin/readstat";
  // The comparison needs the external program, so without it the test is skipped and not failed.
  if (!std::filesystem::exists(readstat)) GTEST_SKIP() << "readstat is not installed";
  for (const std::string file : {"pyreadstat/sas.xpt8", "pyreadstat/dates_xpt_v8.xpt"}) {
    SCOPED_TRACE(file);
    // readstat goes by the extension: a copy named .xpt.
    const std::filesystem::path stem =
        std::filesystem::temp_directory_path() / ("xpt-oracle-" + std::to_string(::getpid()));
    // The process id keeps test runs going on at the same time from using each other's files. Both
    // passes of the loop use the same two names, hence the overwriting copy.
    const std::filesystem::path input = stem.string() + ".xpt", csv = stem.string() + ".csv";
    // Removes a result left from an earlier run or the previous pass, so that it cannot be taken
    // for the new one.
    std::filesystem::remove(csv);
    std::filesystem::copy_file(kDataDir / file, input, std::filesystem::copy_options::overwrite_existing);
    // The quotes keep paths with blanks together in the shell. The program's own output is
    // dropped; its exit status decides in the check below.
    const std::string command =
        readstat.string() + " '" + input.string() + "' '" + csv.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto expected = readQuotedCsv(csv);
    std::filesystem::remove(csv);
    std::filesystem::remove(input);
    const std::vector<Member> members = readFile(file);
    const std::vector<std::vector<std::string>> texts = readTexts(file, 0);
    ASSERT_EQ(members.size(), 1u);
    // The CSV reader returns no rows for a file it cannot open, so this catches a missing result
    // before the header row is used.
    ASSERT_FALSE(expected.empty());
    const Member& member = members[0];
    std::vector<std::string> names;
    for (const XptVariable& variable : member.variables) names.push_back(variable.name);
    EXPECT_EQ(names, expected[0]);
    // The first row of the CSV holds the names, so it has one row more than the member, and
    // observation row belongs to expected[row + 1].
    ASSERT_EQ(member.rows.size() + 1, expected.size());
    for (std::size_t row = 0; row < member.rows.size(); ++row) {
      for (std::size_t column = 0; column < names.size(); ++column) {
        SCOPED_TRACE(names[column] + " row " + std::to_string(row + 1));
        const XptCell& cell = member.rows[row][column];
        const std::string& want = expected[row + 1].at(column);
        if (member.variables[column].isCharacter()) {
          EXPECT_EQ(texts[row][column], want);
        } else if (cell.kind == XptCellKind::kMissing) {
          // readstat writes a missing number as an empty field, without saying which missing code
          // it was.
          EXPECT_EQ(want, "");
        } else {
          // An empty text would make stod throw, so it is reported here as a plain failure
          // instead.
          ASSERT_NE(want, "");
          // The CSV holds numbers printed with limited precision. The tolerance is relative above
          // 1, about 0.02 for a value of 20000, and a fixed 1e-6 below, so that it does not shrink
          // to nothing near zero.
          EXPECT_NEAR(cell.number, std::stod(want), 1e-6 * std::max(1.0, std::fabs(cell.number)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace xpt
