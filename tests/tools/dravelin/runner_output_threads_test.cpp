// The runner's output forms written behind the caller: the same bytes with any number of
// encoding threads, JSON Lines equal to the host's JSON writer record by record, csv and tsv
// sections when a record brings a new column, and the records taken in written when the run
// ends early. The records mix every kind of value, texts that need quoting or escaping,
// characters beyond ASCII, data objects and changing columns, many batches of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "field_encoding.h"
#include "quorl/json_writer.h"
#include "quorl/node.h"
#include "record_output.h"

using ::testing::HasSubstr;

namespace {

using namespace quorl;

// Record i of the mixed stream. From record 3000 on every fifth has a column no earlier one has.
void fillRecord(int i, CDataRecord& r) {
  r.reset();
  iPropertyCollection& p = *r.getProperties();
  p.setString(u"id", W(std::to_string(i)));
  static const char16_t* const texts[] = {u"a,b",
                                          u"say \"x\"",
                                          u"line\nbreak\r",
                                          u"tab\there\\",
                                          u"\u00e9\u4e2d\U0001F600",
                                          u"",
                                          u"plain text of some length"};
  WString text(texts[i % 7]);
  if (i % 23 == 0) text += WString(static_cast<std::size_t>(i % 300), u'x');
  if (i % 29 == 0) text.push_back(0xD800);  // an unpaired surrogate
  p.setString(u"text", text);
  if (i % 3 == 0) {
    p.adoptValue(u"n", make<IntegerValue>(i * 7 - 5000));
  } else {
    p.adoptValue(u"n", make<DoubleValue>(i / 8.0));
  }
  if (i % 11 == 0)
    p.adoptValue(u"m", make<MissingValue>(u".A"));
  else if (i % 4 != 0)  // else absent: a record with fewer columns
    p.setString(u"m", i % 2 ? u"true" : u"12.5");
  if (i % 13 == 0) p.getProperty(u"text")->appendString(u"second");
  if (i % 17 == 0) p.defineEmpty(u"empty");
  if (i % 19 == 0) {
    auto node = CBaseNode::newInstance(u"Dravelin.Thing");
    node->getNodeProperties()->setString(u"id", u"node, with comma");
    node->getNodeProperties()->setString(u"kind", W(std::to_string(i % 5)));
    r.setNode(node.get());
  }
  if (i >= 3000 && i % 5 == 0) p.setString(u"late", u"new column");
  r.setOutcome(1);
}

constexpr int kRecords = 12000;

// What the output for the options writes for the first `records` records with the threads
// granted; finish false leaves it as a failure would.
std::string written(const dravelin::OutputOptions& options, unsigned threads, int records = kRecords,
                    bool finish = true) {
  std::FILE* f = std::tmpfile();
  {
    dravelin::OutputStream stream(f, "test output");
    auto out = dravelin::RecordOutput::make(options, stream, threads);
    auto record = CDataRecord::newInstance(true);
    for (int i = 0; i < records; ++i) {
      fillRecord(i, *record);
      out->write(*record);
    }
    if (finish) out->finish();
  }
  std::fflush(f);
  std::string bytes;
  std::rewind(f);
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

dravelin::OutputOptions form(dravelin::OutputFormat format, bool infer = false) {
  dravelin::OutputOptions o;
  o.format = format;
  o.inferTypes = infer;
  return o;
}

TEST(RunnerOutputThreads, JsonLinesAreTheHostWritersRecordsWithAnyThreads) {
  for (bool infer : {false, true}) {
    SCOPED_TRACE(infer);
    json::Options options;
    options.inferTypes = infer;
    std::string expected;
    auto record = CDataRecord::newInstance(true);
    for (int i = 0; i < kRecords; ++i) {
      fillRecord(i, *record);
      expected += json::record(*record, options) + "\n";
    }
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(written(form(dravelin::OutputFormat::kJson, infer), threads), expected);
    }
  }
}

TEST(RunnerOutputThreads, CsvAndTsvAreTheSameWithAnyThreadsAndGainASectionForANewColumn) {
  for (auto [format, sep] :
       {std::pair{dravelin::OutputFormat::kCsv, ','}, {dravelin::OutputFormat::kTsv, '\t'}}) {
    SCOPED_TRACE(sep);
    const std::string one = written(form(format), 1);
    for (unsigned threads : {2u, 4u, 8u}) EXPECT_EQ(written(form(format), threads), one) << threads;
    // The header of the first records' columns; a blank line then the union header before the
    // first record with the late column, every row of its own.
    const std::string header = std::string("id") + sep + "text" + sep + "n" + sep + "m" + sep + "empty" +
                               sep + "_node/id" + sep + "kind";
    ASSERT_EQ(one.substr(0, header.size() + 1), header + "\n");
    const std::size_t blank = one.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(one.find("\n\n", blank + 1), std::string::npos);
    EXPECT_EQ(one.substr(blank + 2, header.size() + 6), header + sep + "late\n");
    const std::string firstLate =
        "\n3000" + std::string(1, sep) + "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80" + sep;
    EXPECT_EQ(one.find(firstLate), one.find('\n', blank + 2));
  }
}

TEST(RunnerOutputThreads, AnOutputLeftWithoutFinishWritesTheRecordsTakenIn) {
  std::string expected;
  auto record = CDataRecord::newInstance(true);
  for (int i = 0; i < 5000; ++i) {
    fillRecord(i, *record);
    expected += json::record(*record) + "\n";
  }
  EXPECT_EQ(written(form(dravelin::OutputFormat::kJson), 4, 5000, false), expected);
  // The rows of a second section too, under the union header.
  for (auto format : {dravelin::OutputFormat::kCsv, dravelin::OutputFormat::kTable}) {
    const std::string full = written(form(format), 4, 5000);
    EXPECT_EQ(written(form(format), 4, 5000, false), full);
  }
}

TEST(RunnerOutputThreads, FieldsFromUnitsAndFromUtf8AreTheSame) {
  const std::u16string texts[] = {u"",
                                  u"plain",
                                  u"a,b",
                                  u"\"",
                                  u"x\r\ny",
                                  u"tab\tand\\slash",
                                  u"\u00e9\u4e2d",
                                  u"\U0001F600 and \"q\"",
                                  u"0123456789abcdef,0123456789abcdef",
                                  u"0123456789\tabcdefgh\\ij\nklmnopq\r\"",
                                  std::u16string(1, char16_t(0xDC00))};
  for (const std::u16string& t : texts) {
    const WString w(reinterpret_cast<const wchar*>(t.data()), t.size());
    const std::string utf8 = toUtf8(w);
    SCOPED_TRACE(utf8);
    std::string csv, tsv;
    dravelin::appendCsvField(csv, utf8);
    dravelin::appendTsvField(tsv, utf8);
    std::string room(dravelin::fieldRoom(w.size()), '\0');
    EXPECT_EQ(std::string(room.data(), dravelin::writeCsvField(room.data(), w.data(), w.size())), csv);
    EXPECT_EQ(std::string(room.data(), dravelin::writeTsvField(room.data(), w.data(), w.size())), tsv);
  }
}

}  // namespace
