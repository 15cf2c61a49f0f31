// Observations decoded on worker threads give exactly the calls of the serial path: the same
// records, in order, with the same end, the same record counting and the same failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quorl/exception.h"
#include "quorl/host_settings.h"
#include "readers/xpt/xpt_observation_read_ahead.h"
#include "xpt_file_builder.h"
#include "xpt_reader_harness.h"

using kex::XptObservationReadAhead;
using xpt::testing::BuiltVariable;
using xpt::testing::characterVariable;
using xpt::testing::numericVariable;
using xpt::testing::XptFileBuilder;
using xpt_reader_test::Params;
using xpt_reader_test::Record;
using xpt_reader_test::ScratchDir;

namespace {

// Every call of a run, and its failure ("" for none).
struct Outcome {
  std::vector<Record> calls;
  std::string failure;
};

using xpt_reader_test::RecordUse;

Outcome runWith(const Params& params, unsigned threads, RecordUse use = RecordUse::kFresh) {
  quorl::HostSettings settings;
  settings.threads = threads;
  xpt_reader_test::ReaderRun run;
  Outcome outcome;
  try {
    xpt_reader_test::run(*xpt_reader_test::newReader(), params, run, settings, use);
  } catch (const quorl::Exception& error) {
    outcome.failure = error.utf8();
  }
  outcome.calls = run.calls;
  return outcome;
}

// The first difference between two outcomes, "" when there is none.
std::string differenceOf(const Outcome& serial, const Outcome& parallel) {
  if (serial.failure != parallel.failure)
    return "failure \"" + serial.failure + "\" became \"" + parallel.failure + "\"";
  const std::size_t common = std::min(serial.calls.size(), parallel.calls.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Record& a = serial.calls[i];
    const Record& b = parallel.calls[i];
    const std::string at = "call " + std::to_string(i) + ": ";
    if (a.outcome != b.outcome || a.state != b.state || a.counterAfter != b.counterAfter)
      return at + "outcome, state or record counter differ";
    if (a.names != b.names) return at + "the property names differ";
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
      const auto& x = a.cells[k];
      const auto& y = b.cells[k];
      if (x.type != y.type || x.text != y.text || x.iso != y.iso || x.pattern != y.pattern ||
          std::memcmp(&x.number, &y.number, sizeof x.number) != 0)
        return at + "property " + a.names[k] + " is \"" + x.text + "\" serially, \"" + y.text +
               "\" in parallel";
    }
  }
  if (serial.calls.size() != parallel.calls.size())
    return std::to_string(serial.calls.size()) + " calls became " + std::to_string(parallel.calls.size());
  return "";
}

std::string num(double value, std::size_t length = 8) { return XptFileBuilder::numeric(value, length); }

std::vector<BuiltVariable> mixedVariables() {
  return {numericVariable("ID"), numericVariable("SMALL", 3), numericVariable("WHEN", 8, "DATE"),
          numericVariable("STAMP", 8, "DATETIME"), characterVariable("NAME", 13)};  // 40 bytes
}

// Row i of the mixed member: missing values, alone and in runs, Latin-1 bytes, blank and padded
// texts among them.
std::vector<std::string> mixedRow(int i) {
  const std::string names[] = {"Ana", "  Bo  ", "", "Ren\xE9", "Zo\0e"};
  // Runs of missing values, of changing kinds, follow one another in SMALL and WHEN too.
  const bool smallMissing = i % 7 == 3 || (i / 4) % 9 == 2;
  const bool whenMissing = i % 11 == 5 || (i / 3) % 10 == 7;
  return {num(i),
          smallMissing ? XptFileBuilder::missing(i % 5 == 0 ? '_' : 'A' + i % 26, 3) : num(i % 1000, 3),
          whenMissing ? XptFileBuilder::missing(i % 2 ? '.' : 'Z') : num(15000 + i),
          i % 13 == 0 ? XptFileBuilder::missing('_') : num(1.5e9 + i * 61.25),
          XptFileBuilder::text(names[i % 5] + std::to_string(i % 100), 13)};
}

std::string mixedMember(XptFileBuilder& builder, const std::string& name, int rows) {
  builder.member(name, mixedVariables());
  for (int i = 0; i < rows; ++i) builder.observation(mixedRow(i));
  builder.padToRecord();
  return builder.bytes();
}

class ParallelTransport : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = XptObservationReadAhead::tuning();
    XptObservationReadAhead::tuning().smallestRange = 0;  // even the smallest files
  }
  void TearDown() override { XptObservationReadAhead::tuning() = saved_; }

  // The calls of the serial path and of the parallel one at several thread counts and chunk
  // sizes agree, and the parallel path was taken (when `parallel` says it can be).
  void expectSameAsSerial(const Params& params, bool parallel = true) {
    const Outcome serial = runWith(params, 1);
    // Two threads (one worker) keep the serial path.
    const unsigned before = XptObservationReadAhead::started().load();
    EXPECT_EQ(differenceOf(serial, runWith(params, 2)), "");
    EXPECT_EQ(XptObservationReadAhead::started().load(), before) << "a read-ahead with one worker";
    for (unsigned threads : {3u, 4u, 8u, 12u}) {
      for (std::size_t perChunk : {1u, 2u, 5u, 64u, 0u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << perChunk << " observations a chunk");
        XptObservationReadAhead::tuning().observationsPerChunk = perChunk;
        const unsigned before = XptObservationReadAhead::started().load();
        EXPECT_EQ(differenceOf(serial, runWith(params, threads)), "");
        if (parallel) {
          EXPECT_GT(XptObservationReadAhead::started().load(), before) << "no read-ahead was made";
        }
      }
    }
    // One record refilled call after call, as the runner does, its values kept from record to
    // record, and a user of the record changing them or holding on to them in between.
    XptObservationReadAhead::tuning().observationsPerChunk = 5;
    for (RecordUse use : {RecordUse::kRefilled, RecordUse::kMeddled}) {
      SCOPED_TRACE(use == RecordUse::kRefilled ? "refilled record" : "meddled record");
      EXPECT_EQ(differenceOf(serial, runWith(params, 1, use)), "");
      EXPECT_EQ(differenceOf(serial, runWith(params, 8, use)), "");
    }
  }

  XptObservationReadAhead::Tuning saved_;
};

// ---- Record ranges: one member's observations read in byte ranges by readers of their own ----

// The records of the file read in the ranges that spans of spanBytes find, each by a reader of
// its own; ranges receives how many there were.
std::vector<Record> readInRanges(const Params& params, std::uint64_t spanBytes, std::size_t& ranges) {
  std::vector<std::uint64_t> starts;
  std::uint64_t begin = 0, end = 0;
  {
    auto probe = xpt_reader_test::newReader();
    auto context = quorl::CContext::newInstance();
    auto collection = quorl::CPropertyCollection::newInstance();
    for (const auto& [name, value] : params)
      collection->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
    context->setParameters(collection.get());
    quorl::ComponentState state = probe->onInitialize(context.get());
    for (int calls = 0; state == quorl::kStateMore && calls < 3; ++calls) {
      auto record = quorl::CDataRecord::newInstance();
      state = probe->onProcess(context.get(), record.get());
      if (record->getOutcome() == 1) break;
    }
    quorl::WString why;
    EXPECT_TRUE(probe->recordExtent(begin, end, why)) << quorl::toUtf8(why);
    for (std::uint64_t from = begin; from < end; from += spanBytes) {
      const quorl::RecordSpanScan scan = probe->scanRecordSpan(from, std::min(from + spanBytes, end));
      if (scan.firstRecord[0] != quorl::RecordSpanScan::kNone) starts.push_back(scan.firstRecord[0]);
    }
    probe->onFinalize(context.get());
  }
  if (starts.empty()) starts.push_back(begin);
  ranges = starts.size();
  std::vector<Record> out;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto reader = xpt_reader_test::newReader();
    reader->setRecordRange(starts[i], i + 1 < starts.size() ? starts[i + 1] : end);
    xpt_reader_test::ReaderRun run;
    xpt_reader_test::run(*reader, params, run);
    for (const Record& r : run.records()) out.push_back(r);
  }
  return out;
}

TEST(XptRecordRanges, RangesTogetherGiveTheWholeRead) {
  ScratchDir dir;
  XptFileBuilder builder;
  builder.library();
  const std::string path = dir.write("ranges.xpt", mixedMember(builder, "MIXED", 300));
  const Params params = {{"Source", path}};
  const std::vector<Record> whole = xpt_reader_test::run(params).records();
  ASSERT_EQ(whole.size(), 300u);
  for (std::uint64_t span : {1, 7, 80, 333, 100000}) {
    SCOPED_TRACE("span " + std::to_string(span));
    std::size_t ranges = 0;
    const std::vector<Record> parts = readInRanges(params, span, ranges);
    ASSERT_EQ(parts.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(parts[i].names, whole[i].names) << i;
      for (std::size_t k = 0; k < whole[i].cells.size(); ++k) {
        EXPECT_EQ(parts[i].cells[k].type, whole[i].cells[k].type) << i;
        EXPECT_EQ(parts[i].cells[k].text, whole[i].cells[k].text) << i;
      }
    }
    if (span == 1) EXPECT_EQ(ranges, 300u);
  }
  // A second member: the scan refuses the file, naming it.
  XptFileBuilder two;
  two.library();
  mixedMember(two, "FIRST", 20);
  const std::string several = dir.write("two.xpt", mixedMember(two, "SECOND", 20));
  std::size_t ranges = 0;
  try {
    readInRanges({{"Source", several}}, 64, ranges);
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_NE(e.utf8().find("more than one member"), std::string::npos) << e.utf8();
    EXPECT_NE(e.utf8().find("two.xpt"), std::string::npos) << e.utf8();
  }
}

}  // namespace

TEST_F(ParallelTransport, OneMemberOfMixedValuesAcrossChunkEdges) {
  ScratchDir dir;
  for (int rows : {1, 2, 3, 59, 1000}) {
    SCOPED_TRACE(testing::Message() << rows << " observations");
    XptFileBuilder builder;
    builder.library();
    const std::string path =
        dir.write("mixed" + std::to_string(rows) + ".xpt", mixedMember(builder, "MIXED", rows));
    expectSameAsSerial({{"Source", path}});
  }
}

TEST_F(ParallelTransport, MembersOfShortAndLongObservationsEndWhereTheSerialPathEndsThem) {
  // Observations of 11 bytes (a member header found within what would be the next one), of 40,
  // of 200 bytes (longer than a record, all-blank ones among them and last) and of 20.
  XptFileBuilder builder;
  builder.library();
  mixedMember(builder, "FIRST", 500);
  builder.member("NARROW", {numericVariable("N", 3), characterVariable("C", 8)});
  for (int i = 0; i < 777; ++i) builder.observation({num(i, 3), XptFileBuilder::text(i % 9 ? "x" : "", 8)});
  builder.padToRecord();
  builder.member("WIDE", {characterVariable("LONG", 192), numericVariable("V")});
  for (int i = 0; i < 301; ++i) {
    const bool blank = i % 50 == 49 || i == 300;
    builder.observation({XptFileBuilder::text(blank ? "" : std::string(i % 190, 'w'), 192),
                         blank ? std::string(8, ' ') : num(i * 0.25)});
  }
  builder.padToRecord();
  // Names that repeat, and a variable named as the member property: the records are not refilled.
  // The later of two variables of one name gives the property its value.
  builder.member("DUPES", {characterVariable("X", 5), numericVariable("X", 4), characterVariable("Member", 3),
                           numericVariable("D", 8, "DATE")});
  for (int i = 0; i < 123; ++i) {
    builder.observation({XptFileBuilder::text("v", 5),
                         i % 4 ? num(i * 1.5, 4) : XptFileBuilder::missing('Q', 4),
                         XptFileBuilder::text(i % 3 ? "m" : "", 3), num(i - 60.5)});
  }
  builder.padToRecord();
  ScratchDir dir;
  expectSameAsSerial({{"Source", dir.write("members.xpt", builder.bytes())}});
}

TEST_F(ParallelTransport, AFileCutInsideTheLastObservationEndsOrFailsAsTheSerialPathDoes) {
  // The fault lies in the last chunk: the observations before it come out first either way.
  XptFileBuilder builder;
  builder.library();
  const std::string whole = mixedMember(builder, "CUT", 1001);
  // 1001 observations of 40 bytes end 40 bytes into a record: the last one starts a record before
  // the end of the file.
  const std::size_t lastStart = whole.size() - 80;
  ScratchDir dir;
  for (std::size_t cut : {std::size_t{1}, std::size_t{17}, std::size_t{39}}) {
    SCOPED_TRACE(testing::Message() << "cut " << cut << " bytes into the last observation");
    const std::string path =
        dir.write("cut" + std::to_string(cut) + ".xpt", whole.substr(0, lastStart + cut));
    expectSameAsSerial({{"Source", path}});
  }
}

TEST_F(ParallelTransport, TheRecordLimitAndAReaderStoppedEarly) {
  XptFileBuilder builder;
  builder.library();
  ScratchDir dir;
  const std::string path = dir.write("limit.xpt", mixedMember(builder, "LIMIT", 2000));
  expectSameAsSerial({{"Source", path}, {"Maximum", "57"}});

  // Finalized after a few calls, while the workers are still reading ahead.
  XptObservationReadAhead::tuning().observationsPerChunk = 3;
  quorl::HostSettings settings;
  settings.threads = 4;
  for (int calls : {1, 2, 5, 40}) {
    SCOPED_TRACE(testing::Message() << calls << " calls");
    auto reader = xpt_reader_test::newReader();
    auto context = quorl::CContext::newInstance();
    context->setHostSettings(settings);
    auto params = quorl::CPropertyCollection::newInstance();
    params->setString(u"Source", quorl::fromUtf8(path));
    context->setParameters(params.get());
    ASSERT_EQ(reader->onInitialize(context.get()), quorl::kStateMore);
    long long lastId = -1;
    for (int i = 0; i < calls; ++i) {
      auto record = quorl::CDataRecord::newInstance();
      ASSERT_EQ(reader->onProcess(context.get(), record.get()), quorl::kStateMore);
      if (record->getOutcome() == 1) {
        const long long id = record->getProperties()->getProperty(u"ID")->getValue()->getInteger();
        EXPECT_EQ(id, lastId + 1);
        lastId = id;
      }
    }
    reader->onFinalize(context.get());
  }
}

TEST_F(ParallelTransport, TheSharedTransportFiles) {
  const std::filesystem::path folder =
      std::filesystem::path(DRAVELIN_SOURCE_DIR) / ".." / "shared" / "testdata" / "xpt";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no shared transport files: " << folder;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".xpt" && extension != ".xpt5" && extension != ".xpt8"))
      continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    // Files of version 8, or members that cannot be decoded, stay on the serial path.
    expectSameAsSerial({{"Source", entry.path().string()}}, false);
  }
  EXPECT_GT(files, 0);
}
