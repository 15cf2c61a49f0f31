// Pieces of the transport layout: header records, descriptions, texts and value decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "xpt_byte_source.h"
#include "xpt_file_builder.h"
#include "xpt_header.h"
#include "xpt_header_details.h"
#include "xpt_namestr.h"
#include "xpt_observation_decoder.h"
#include "xpt_text.h"

namespace xpt {
namespace {

using testing::XptFileBuilder;

// Takes ints so that bytes above 0x7F, such as 0xA0, can be listed without narrowing errors. Zero
// bytes are kept too, where a string built from a plain literal would stop at the first one.
std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Fills only what the decoder tests need. The date-time pattern is left at its default, so a test
// that wants date cells has to set dateTime itself.
XptVariable makeVariable(const char* name, std::int16_t type, std::int16_t length, std::int32_t position) {
  XptVariable variable;
  variable.name = name;
  variable.type = type;
  variable.length = length;
  variable.position = position;
  return variable;
}

// Each row pairs a record with the kind expected for it. The two forms of the label record are
// kinds of their own, and an unknown or lower-case name is kOther rather than an error.
TEST(XptHeaderTest, ClassifiesRecordsByTheirFirst48Bytes) {
  struct Row {
    std::string record;
    XptRecordKind kind;
  };
  // The shortened OBS row has 20 + 8 + 13 + 6 = 47 bytes. It lacks just the last exclamation mark,
  // so it shows that a record too short for the full comparison is refused rather than matched on
  // what is there.
  const std::vector<Row> rows = {
      {XptFileBuilder::headerRecord("LIBRARY", "0000"), XptRecordKind::kLibrary},
      {XptFileBuilder::headerRecord("MEMBER", "0000"), XptRecordKind::kMember},
      {XptFileBuilder::headerRecord("DSCRPTR", ""), XptRecordKind::kDescriptor},
      {XptFileBuilder::headerRecord("NAMESTR", ""), XptRecordKind::kNamestr},
      {XptFileBuilder::headerRecord("OBS", ""), XptRecordKind::kObs},
      {XptFileBuilder::headerRecord("LIBV8", ""), XptRecordKind::kLibraryV8},
      {XptFileBuilder::headerRecord("MEMBV8", ""), XptRecordKind::kMemberV8},
      {XptFileBuilder::headerRecord("DSCPTV8", ""), XptRecordKind::kDescriptorV8},
      {XptFileBuilder::headerRecord("NAMSTV8", ""), XptRecordKind::kNamestrV8},
      {XptFileBuilder::headerRecord("OBSV8", ""), XptRecordKind::kObsV8},
      {XptFileBuilder::headerRecord("LABELV8", ""), XptRecordKind::kLabelV8},
      {XptFileBuilder::headerRecord("LABELV9", ""), XptRecordKind::kLabelV9},
      {XptFileBuilder::headerRecord("obs", ""), XptRecordKind::kOther},  // case matters
      {XptFileBuilder::headerRecord("FOO", ""), XptRecordKind::kOther},
      {"HEADER RECORD*******OBS     HEADER RECORD!!!!!!", XptRecordKind::kOther},  // 47 bytes
      {"SAS     SAS     SASLIB  9.4", XptRecordKind::kOther},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    EXPECT_EQ(classifyRecord(row.record), row.kind);
  }
}

// The counts and sizes come back as optionals: a field that cannot be read gives no value instead
// of 0, so a caller can tell a broken header from one that really counts nothing.
TEST(XptHeaderTest, ReadsCountsSizesAndMemberDetails) {
  // The count is in characters 6 to 9 of the text after the record's name: "0005" here gives 5 and
  // "1234" below gives 1234. Blanks in front of the digits are accepted, so "  12" is 12, but
  // "xx05" is no number at all.
  EXPECT_EQ(namestrCount(XptFileBuilder::headerRecord("NAMESTR", "000000000500000000000000000000")), 5);
  EXPECT_EQ(namestrCount(XptFileBuilder::headerRecord("NAMESTR", "000000123400000000000000000000")), 1234);
  EXPECT_EQ(namestrCount(XptFileBuilder::headerRecord("NAMESTR", "000000  1200000000000000000000")), 12);
  EXPECT_FALSE(namestrCount(XptFileBuilder::headerRecord("NAMESTR", "000000xx0500000000000000000000")));
  EXPECT_FALSE(namestrCount(XptFileBuilder::headerRecord("NAMESTR", "")));  // all blanks
  // The description size stands at the end of the text, before two blanks. 136 and 140 are
  // accepted, while 141 is refused although it is a well-formed number, because the size decides
  // where the next description starts.
  EXPECT_EQ(namestrSize(XptFileBuilder::headerRecord("MEMBER", "000000000000000001600000000136  ")), 136u);
  EXPECT_EQ(namestrSize(XptFileBuilder::headerRecord("MEMBER", "000000000000000001600000000140  ")), 140u);
  EXPECT_FALSE(namestrSize(XptFileBuilder::headerRecord("MEMBER", "")));
  EXPECT_FALSE(namestrSize(XptFileBuilder::headerRecord("MEMBER", "000000000000000001600000000141  ")));
  // The label count is written without a fixed width: "2" and "00012" both parse. The whole text
  // up to the blanks must be digits, so "2x" gives no value instead of 2.
  EXPECT_EQ(labelCount(XptFileBuilder::headerRecord("LABELV8", "2")), 2);
  EXPECT_EQ(labelCount(XptFileBuilder::headerRecord("LABELV8", "00012")), 12);
  EXPECT_FALSE(labelCount(XptFileBuilder::headerRecord("LABELV8", "2x")));

  XptFileBuilder file;
  file.member("CARS", {});
  const std::string& bytes = file.bytes();
  std::vector<std::string> warnings;
  // Records are 80 bytes long, so offsets 160 and 240 are the third and fourth records the builder
  // wrote. The views look into bytes, which lives to the end of the test.
  const XptDetails details = parseMemberDetails(std::string_view(bytes).substr(160, 80),
                                                std::string_view(bytes).substr(240, 80), 5, warnings);
  EXPECT_EQ(details.name, "CARS");
  EXPECT_EQ(details.label, "label of CARS");
  EXPECT_EQ(details.created, "01JAN24:00:00:00");
  EXPECT_TRUE(warnings.empty());
}

// The accepted form has 16 characters, as in 31DEC99:23:59:59, and the limits themselves (day 31,
// 23:59:59) are valid.
TEST(XptHeaderTest, TimestampsMustBeRealTimes) {
  for (const char* good : {"01JAN24:00:00:00", "31DEC99:23:59:59", "23AUG20:20:55:44"}) {
    EXPECT_TRUE(isTransportTimestamp(good)) << good;
  }
  // Nearly every bad text breaks a single rule: day 0, day 32, a lower-case month, hour 24, minute
  // 60, a blank in place of the first colon, and one character too few. The last is a field left
  // blank.
  for (const char* bad : {"00JAN24:00:00:00", "32JAN24:00:00:00", "01jan24:00:00:00", "01JAN24:24:00:00",
                          "01JAN24:00:60:00", "01JAN24 00:00:00", "01JAN24:00:00:0", "                "}) {
    EXPECT_FALSE(isTransportTimestamp(bad)) << bad;
  }
}

TEST(XptTextTest, CutsAtZeroAndTrimsLatin1Blanks) {
  // The zero byte sits at index 9 with an X behind it. The 0xA0 bytes, Latin-1 no-break spaces,
  // stand both between the letters and at the end, to tell trimming from removing.
  const std::string field = bytesOf({' ', '\t', 'A', 0xA0, 'B', '\r', '\n', 0xA0, ' ', 0, 'X'});
  // fieldText only cuts at the zero byte, so all 9 bytes before it stay, blanks included.
  // trimmedField also strips both ends, yet leaves the 0xA0 between A and B alone.
  EXPECT_EQ(fieldText(field.data(), field.size()).size(), 9u);
  EXPECT_EQ(trimmedField(field.data(), field.size()), bytesOf({'A', 0xA0, 'B'}));
  EXPECT_EQ(trimText("   "), "");
  EXPECT_EQ(trimText(""), "");
  EXPECT_EQ(trimText(bytesOf({0xE9, ' '})), bytesOf({0xE9}));  // other Latin-1 letters stay
}

// Builds one description by hand, with a different value in nearly every field, so that a field
// read from a wrong offset shows up as a wrong value.
TEST(XptNamestrTest, ParsesEveryFieldInHostOrder) {
  std::string record(140, '\0');
  // Writes the high byte first, whatever the byte order of the host: 300 is 0x012C and becomes 01
  // 2C. Masking with 0xFF also makes -1 come out as FF FF, which the parser has to read back as a
  // signed number.
  const auto put16 = [&](std::size_t at, int v) {
    record[at] = static_cast<char>((v >> 8) & 0xFF);
    record[at + 1] = static_cast<char>(v & 0xFF);
  };
  put16(0, 2);
  put16(2, 0x7777);  // not read
  put16(4, 300);
  // The two bytes differ on purpose. Read in the wrong order they would give 0x0201 instead of
  // 0x0102.
  put16(6, 0x0102);
  record.replace(8, 8, "NAME    ");
  // 11 characters and 29 blanks fill the 40 bytes of the label exactly. The replacement must be as
  // long as the range it replaces, or every later field would move. The two leading blanks check
  // that the label is trimmed on the left as well.
  record.replace(16, 40, std::string("  The label") + std::string(29, ' '));
  record.replace(56, 8, "mmddyy  ");
  put16(64, 10);
  put16(66, 2);
  put16(68, 1);
  record.replace(72, 8, "DATE    ");
  put16(80, 9);
  put16(82, -1);
  // Unlike the fields before it, the position takes four bytes, again the highest first: 00 01 02
  // 03 is 65536 + 512 + 3 = 66051.
  record.replace(84, 4, bytesOf({0x00, 0x01, 0x02, 0x03}));
  record.replace(88, 52, std::string(52, 'x'));  // not read

  XptVariable variable;
  parseNamestr(reinterpret_cast<const unsigned char*>(record.data()), variable);
  EXPECT_EQ(variable.type, 2);
  EXPECT_TRUE(variable.isCharacter());
  EXPECT_EQ(variable.length, 300);
  EXPECT_EQ(variable.number, 0x0102);
  EXPECT_EQ(variable.name, "NAME");
  EXPECT_EQ(variable.label, "The label");
  EXPECT_EQ(variable.format, "mmddyy");
  EXPECT_EQ(variable.formatLength, 10);
  EXPECT_EQ(variable.formatDecimals, 2);
  EXPECT_EQ(variable.justification, 1);
  EXPECT_EQ(variable.informat, "DATE    ");  // as stored
  EXPECT_EQ(variable.informatLength, 9);
  EXPECT_EQ(variable.informatDecimals, -1);
  EXPECT_EQ(variable.position, 0x00010203);
  // The pattern follows from the format's name alone. It is found although the name is in lower
  // case, and the width of 10 does not turn the two-digit year into a four-digit one.
  EXPECT_EQ(variable.dateTimePattern(), "%m/%d/%y");

  // Texts end at a zero byte; an all-zero informat is empty.
  record.replace(8, 8, bytesOf({'A', 'B', 0, 'C', ' ', ' ', ' ', ' '}));
  record.replace(72, 8, std::string(8, '\0'));
  // Parses into the same variable again, so the old name and informat must be replaced, not kept
  // or appended to. The C behind the zero byte must not appear in the name.
  parseNamestr(reinterpret_cast<const unsigned char*>(record.data()), variable);
  EXPECT_EQ(variable.name, "AB");
  EXPECT_EQ(variable.informat, "");
}

// A description of 140 bytes is cut one byte short. readNamestr must report this by returning
// false and must not fill in part of the variable first.
TEST(XptNamestrTest, ShortReadLeavesTheVariableUntouched) {
  std::string bytes(139, '\0');
  std::size_t at = 0;
  // The callback copies at most count bytes and returns how many it delivered, with 0 marking the
  // end. It holds bytes and at by reference, so both are declared before the source and outlive
  // it.
  XptByteSource source([&](void* out, std::size_t count) {
    const std::size_t n = std::min(count, bytes.size() - at);
    std::memcpy(out, bytes.data() + at, n);
    at += n;
    return n;
  });
  XptVariable variable;
  variable.name = "KEEP";
  EXPECT_FALSE(readNamestr(source, variable));
  EXPECT_EQ(variable.name, "KEEP");
}

// Only a complete name counts. DATE9 and DAT are near misses of DATE in both directions, which a
// prefix comparison would let through.
TEST(XptDateTimePatternTest, MatchesWholeNamesWithoutRegardToCase) {
  struct Row {
    const char* format;
    const char* pattern;  // nullptr: not a date-time format
    XptDateTimeUnit unit;
  };
  // The unit tells how the stored number counts: formats with a date only count days, while TIME
  // and DATETIME count seconds. In rows without a pattern the unit is a filler and is never
  // compared.
  const Row rows[] = {
      {"DDMMYY", "%d/%m/%y", XptDateTimeUnit::kDays},
      {"ddmmyyyy", "%d/%m/%Y", XptDateTimeUnit::kDays},
      {"MMDDYY", "%m/%d/%y", XptDateTimeUnit::kDays},
      {"MMDDYYYY", "%m/%d/%Y", XptDateTimeUnit::kDays},
      {"YYMMDD", "%y%m%d", XptDateTimeUnit::kDays},
      {"YYYYMMDD", "%Y%m%d", XptDateTimeUnit::kDays},
      {"MonYY", "%b%y", XptDateTimeUnit::kDays},
      {"MONYYYY", "%b%Y", XptDateTimeUnit::kDays},
      {"DDMONYY", "%d%b%y", XptDateTimeUnit::kDays},
      {"DDMONYYYY", "%d%b%Y", XptDateTimeUnit::kDays},
      {"date", "%m/%d/%Y", XptDateTimeUnit::kDays},
      {"TIME", "%H:%M:%S", XptDateTimeUnit::kSeconds},
      {"DateTime", "%m/%d/%Y %H:%M:%S", XptDateTimeUnit::kSeconds},
      {"DATE9", nullptr, XptDateTimeUnit::kDays},
      {"DAT", nullptr, XptDateTimeUnit::kDays},
      {"BEST", nullptr, XptDateTimeUnit::kDays},
      {"", nullptr, XptDateTimeUnit::kDays},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    const XptDateTimePattern* found = findDateTimePattern(row.format);
    if (!row.pattern) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    // Stops the test before the null pointer would be used in the next two lines.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->pattern, row.pattern);
    EXPECT_EQ(found->unit, row.unit);
  }
}

// Numbers are base-16 floating point. In 41 10 the low seven bits of 0x41 give the exponent 65 -
// 64 = 1, and the fraction 0x10 / 256 is 1/16, so the value is 16 * 1/16 = 1.
TEST(XptObservationDecoderTest, NumericValuesAndMissingTexts) {
  struct Row {
    std::string bytes;
    XptCellKind kind;
    double number;
    const char* missing;
  };
  // A missing value is a nonzero first byte followed by zeros only. That is why 0x41 with zeros is
  // .A although 41 10 is the number 1, and why a single 1 in the last byte turns 0x2E into a
  // number. Eight zero bytes are the number 0. Values of fewer than 8 bytes follow the same rules,
  // as if zeros had been cut off at the end.
  const std::vector<Row> rows = {
      {bytesOf({0x41, 0x10, 0x00}), XptCellKind::kNumber, 1.0, ""},
      {bytesOf({0x41, 0x10, 0, 0, 0, 0, 0, 0}), XptCellKind::kNumber, 1.0, ""},
      {bytesOf({0xC2, 0x76, 0xA0, 0, 0, 0, 0, 0}), XptCellKind::kNumber, -118.625, ""},
      {std::string(8, '\0'), XptCellKind::kNumber, 0.0, ""},
      {bytesOf({0x2E, 0, 0, 0, 0, 0, 0, 0}), XptCellKind::kMissing, 0, ". "},
      {bytesOf({0x5F, 0, 0, 0, 0, 0, 0, 0}), XptCellKind::kMissing, 0, "._"},
      {bytesOf({0x43, 0, 0, 0, 0, 0, 0, 0}), XptCellKind::kMissing, 0, ".C"},
      {bytesOf({0x41, 0, 0, 0, 0, 0, 0, 0}), XptCellKind::kMissing, 0, ".A"},
      {bytesOf({0x5A, 0, 0}), XptCellKind::kMissing, 0, ".Z"},
      {bytesOf({0x80, 0, 0, 0, 0, 0, 0, 0}), XptCellKind::kMissing, 0, ". "},
      {bytesOf({0x61, 0, 0, 0}), XptCellKind::kMissing, 0, ". "},            // lower case is no letter code
      {bytesOf({0x2E, 0, 0, 0, 0, 0, 0, 1}), XptCellKind::kNumber, -1, ""},  // a number, not missing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    // Without a date-time pattern a number is reported as kNumber; the next test passes patterns
    // and gets kDateTime for the same kind of bytes.
    const XptCell cell = XptObservationDecoder::decodeNumeric(
        reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size(), nullptr);
    EXPECT_EQ(cell.kind, row.kind);
    if (row.kind == XptCellKind::kMissing) {
      EXPECT_EQ(cell.text, row.missing);
    } else if (row.number >= 0) {
      EXPECT_EQ(cell.number, row.number);
    }
  }
}

TEST(XptObservationDecoderTest, DateTimeValuesCountFrom1960) {
  const XptDateTimePattern* date = findDateTimePattern("date");
  const XptDateTimePattern* dateTime = findDateTimePattern("DATETIME");
  const XptDateTimePattern* time = findDateTimePattern("TIME");
  // Encodes the value as 8 transport bytes first, so each check below goes through the real number
  // format and then through the unit of the pattern.
  const auto decode = [](double value, const XptDateTimePattern* pattern) {
    const std::string bytes = XptFileBuilder::numeric(value);
    return XptObservationDecoder::decodeNumeric(reinterpret_cast<const unsigned char*>(bytes.data()), 8,
                                                pattern);
  };
  XptCell cell = decode(0, date);
  EXPECT_EQ(cell.kind, XptCellKind::kDateTime);
  EXPECT_EQ(cell.dateTime->pattern, "%m/%d/%Y");
  EXPECT_EQ(cell.daysSince1960(), 0.0);
  // A date counts days, so 1.5 is a day and a half, or 1.5 * 86400 = 129600 seconds. Fractions of
  // a day must not be rounded away.
  EXPECT_EQ(decode(1.5, date).daysSince1960(), 1.5);
  EXPECT_EQ(decode(1.5, date).secondsSince1960(), 129600.0);
  // The same instant stored as a DATETIME is 129600 seconds and has to be divided to give 1.5
  // days. Negative values reach back before 1960: -86400 seconds is one day earlier.
  EXPECT_EQ(decode(129600, dateTime).daysSince1960(), 1.5);
  EXPECT_EQ(decode(-86400, dateTime).daysSince1960(), -1.0);
  // A time of day is also counted in seconds, so noon is 43200 seconds or half a day.
  EXPECT_EQ(decode(43200, time).daysSince1960(), 0.5);
  EXPECT_EQ(decode(43200, time).secondsSince1960(), 43200.0);
  // A missing date stays missing.
  const std::string dot = XptFileBuilder::missing('.');
  EXPECT_EQ(
      XptObservationDecoder::decodeNumeric(reinterpret_cast<const unsigned char*>(dot.data()), 8, date).kind,
      XptCellKind::kMissing);
}

// Blanks go at both ends, and a field of blanks is an empty text, still of kind kText and not
// missing. Bytes above 0x7F are passed on without conversion: 0xC4 stays, while the closing 0xA0
// counts as a blank.
TEST(XptObservationDecoderTest, CharacterValuesAreTrimmedBytes) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"ABC     ", "ABC"},
      {"  AB", "AB"},
      {"        ", ""},
      {bytesOf({'A', 'B', 0, 'C'}), "AB"},
      {bytesOf({0xC4, 'r', 'g', 0xA0}), bytesOf({0xC4, 'r', 'g'})},
  };
  for (const auto& [bytes, want] : rows) {
    SCOPED_TRACE(bytes);
    const XptCell cell = XptObservationDecoder::decodeCharacter(bytes.data(), bytes.size());
    EXPECT_EQ(cell.kind, XptCellKind::kText);
    EXPECT_EQ(cell.text, want);
  }
}

TEST(XptObservationDecoderTest, DecodesAnObservationInDescriptionOrder) {
  // The values lie one after the other without padding: 4 bytes at 0, 3 bytes at 4 and 8 bytes at
  // 7, which makes 15.
  std::vector<XptVariable> variables = {makeVariable("C", 2, 4, 0), makeVariable("N", 1, 3, 4),
                                        makeVariable("D", 1, 8, 7)};
  // Set before the decoder is built. Without it D would decode as a plain number.
  variables[2].dateTime = findDateTimePattern("DATE");
  const XptObservationDecoder decoder(variables);
  EXPECT_EQ(decoder.observationLength(), 15u);
  // 41121 is 0xA0A1, four hex digits that just fit the two fraction bytes of a 3-byte number, so
  // it can be compared exactly although the value is stored shortened.
  const std::string observation = "ab  " + XptFileBuilder::numeric(41121, 3) + XptFileBuilder::numeric(15402);
  std::vector<XptCell> cells;
  decoder.decode(observation, cells);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].text, "ab");
  EXPECT_EQ(cells[1].number, 41121.0);
  EXPECT_EQ(cells[2].kind, XptCellKind::kDateTime);
  EXPECT_EQ(cells[2].number, 15402.0);
  // One byte less than the observation length is refused outright instead of decoding the
  // variables that would still fit.
  EXPECT_THROW(decoder.decode(observation.substr(0, 14), cells), std::invalid_argument);
}

// findLayoutProblem names the offending variable, and the constructor throws in exactly the same
// rows. Checking both keeps a caller's advance check in step with what the decoder accepts.
TEST(XptObservationDecoderTest, FindsVariablesThatCannotBeDecoded) {
  struct Row {
    const char* what;
    std::vector<XptVariable> variables;
    const char* variable;  // nullptr: no problem
  };
  const auto var = makeVariable;
  // Character values may be empty, but a numeric value needs at least 1 and at most 8 bytes.
  // Positions need not rise with the descriptions, though a negative one is refused.
  const std::vector<Row> rows = {
      {"sound", {var("A", 1, 8, 0), var("B", 2, 5, 8), var("C", 1, 2, 13)}, nullptr},
      {"empty character value", {var("A", 2, 0, 0), var("B", 1, 8, 0)}, nullptr},
      {"numeric length 0", {var("A", 1, 0, 0), var("B", 1, 8, 0)}, "A"},
      {"numeric length 9", {var("A", 1, 8, 0), var("B", 1, 9, 8)}, "B"},
      {"unknown type, numeric length 12", {var("A", 7, 12, 0)}, "A"},
      {"negative character length", {var("A", 2, -4, 8), var("B", 1, 8, 0)}, "A"},
      {"stored positions in another order than the descriptions",
       {var("A", 2, 5, 8), var("B", 1, 8, 0)},
       nullptr},
      {"negative position", {var("A", 1, 8, -8), var("B", 1, 8, 0)}, "A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto problem = XptObservationDecoder::findLayoutProblem(
        row.variables, XptObservationDecoder::observationLength(row.variables));
    if (!row.variable) {
      EXPECT_FALSE(problem);
      EXPECT_NO_THROW(XptObservationDecoder{row.variables});
    } else {
      // Must hold before problem is dereferenced in the next line.
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->variable, row.variable);
      EXPECT_THROW(XptObservationDecoder{row.variables}, std::invalid_argument);
    }
  }
}

TEST(XptByteSourceTest, PeeksAcrossChunksAndSmallReads) {
  std::string data;
  // The pattern repeats every 251 bytes, which does not divide 1024, so a chunk that is lost,
  // repeated or swapped changes the bytes seen at a given offset.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i % 251));
  std::size_t at = 0;
  // Deliver at most 7 bytes per call, as a slow pipe might.
  XptByteSource source(
      [&](void* out, std::size_t count) {
        // Never returns more than is left, so at the end of the data it returns 0.
        const std::size_t n = std::min({count, std::size_t{7}, data.size() - at});
        std::memcpy(out, data.data() + at, n);
        at += n;
        return n;
      },
      1024);
  // Asks for more than the 1024 passed above, so the source has to gather many small deliveries
  // into one contiguous view. Peeking does not consume: the skip that follows still starts at byte
  // 0.
  EXPECT_EQ(source.peek(3000), std::string_view(data).substr(0, 3000));
  EXPECT_EQ(source.skip(1000), 1000u);
  char buffer[10];
  EXPECT_EQ(source.read(buffer, 10), 10u);
  EXPECT_EQ(std::string_view(buffer, 10), std::string_view(data).substr(1000, 10));
  // 1000 bytes skipped and 10 read; the 3000 peeked bytes do not count.
  EXPECT_EQ(source.offset(), 1010u);
  // Near the end peek and skip give what is left instead of failing: 5000 - 1010 = 3990 bytes.
  // After that a peek is empty and the offset stays at 5000.
  EXPECT_EQ(source.peek(10000), std::string_view(data).substr(1010));
  EXPECT_EQ(source.skip(10000), 3990u);
  EXPECT_TRUE(source.atEnd());
  EXPECT_EQ(source.peek(5), "");
  EXPECT_EQ(source.offset(), 5000u);
}

}  // namespace
}  // namespace xpt
