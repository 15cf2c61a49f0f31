// The reader base: source walking, the record limit, binary zip members and source tags.

#include "quorl/file_data_reader.h"

#include <gtest/gtest.h>

#include "io_fixtures.h"
#include "quorl/constants.h"
#include "quorl/exception.h"
#include "quorl/source_tag.h"
#include "quorl/value.h"

namespace {

using iotest::TempDir;
using quorl::W;

// One reader with its context and parameters. The context is given the collection at construction
// and set fills that same collection later, so the tests make their set calls before onInitialize.
struct Harness {
  quorl::Ptr<quorl::CContext> ctx = quorl::CContext::newInstance();
  quorl::Ptr<quorl::CPropertyCollection> params = quorl::CPropertyCollection::newInstance();
  quorl::Ptr<quorl::CFileDataReader> reader = quorl::make<quorl::CFileDataReader>(true);
  Harness() { ctx->setParameters(params.get()); }
  void set(const char* name, const std::string& text) { params->setString(W(name), iotest::wide(text), 0); }
};

// Lines read per onProcess call (each call takes one line), until the base answers 0.
std::vector<std::string> linePerCall(Harness& h) {
  std::vector<std::string> out;
  // A start that answers anything but kStateMore gives an empty list, and onFinalize is not
  // called.
  if (h.reader->onInitialize(h.ctx.get()) != quorl::kStateMore) return out;
  // The bound turns a reader that never finishes into a failed comparison instead of a hanging
  // test.
  for (int guard = 0; guard < 100; ++guard) {
    auto record = quorl::CDataRecord::newInstance();
    if (h.reader->onProcess(h.ctx.get(), record.get()) != quorl::kStateMore) break;
    const quorl::wchar* line = h.reader->lineReader().GetLine();
    // A call without a line is recorded as a word of its own, which makes the single call for an
    // empty source visible in the result.
    out.push_back(line ? iotest::narrow(line) : "<none>");
  }
  h.reader->onFinalize(h.ctx.get());
  return out;
}

TEST(FileDataReaderTest, WalksSourcesAndGivesEveryEmptySourceOneCall) {
  TempDir dir;
  Harness h;
  h.set("Source",
        dir.write("1.txt", "a\nb\n") + "," + dir.write("2.txt", "") + "," + dir.writeGzip("3.gz", "c"));
  EXPECT_EQ(linePerCall(h), (std::vector<std::string>{"a\n", "b\n", "<none>", "c"}));
  EXPECT_EQ(h.reader->GetNumSources(), 3);
}

TEST(FileDataReaderTest, RecordLimitStopsTheRun) {
  TempDir dir;
  for (long long limit : {-1LL, 0LL, 2LL, 10LL}) {
    SCOPED_TRACE(limit);
    Harness h;
    h.set("Source", dir.write("lines.txt", "1\n2\n3\n4\n"));
    h.params->setString(quorl::KVR_Maximum, W(std::to_string(limit)), 0);
    // A negative limit means no limit, and one above the four lines changes nothing; 0 must give
    // no line at all.
    std::size_t expected = limit < 0 || limit > 4 ? 4 : static_cast<std::size_t>(limit);
    EXPECT_EQ(linePerCall(h).size(), expected);
  }
}

TEST(FileDataReaderTest, MissingSourceFailsAtInitialisationNamingIt) {
  TempDir dir;
  Harness h;
  std::string missing = dir.file("gone.txt");
  // The missing file comes second, so looking at the first source alone would not find it before
  // reading starts.
  h.set("Source", dir.write("here.txt", "x\n") + "," + missing);
  try {
    h.reader->onInitialize(h.ctx.get());
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_NE(e.utf8().find(missing), std::string::npos) << e.utf8();
  }
  EXPECT_FALSE(h.reader->SourceIsOpen());
}

TEST(FileDataReaderTest, NoSourceMeansNothingToRead) {
  Harness h;
  EXPECT_EQ(h.reader->onInitialize(h.ctx.get()), quorl::kStateDone);
}

TEST(FileDataReaderTest, BinarySourcesStepThroughZipMembers) {
  TempDir dir;
  Harness h;
  h.set("Source", dir.writeZip("z.zip", {{"a.bin", "AAA"}, {"b.bin", ""}, {"c.bin", "CC"}}) + "," +
                      dir.write("d.bin", "D"));
  // Set before onInitialize, which opens the run.
  h.reader->setBinarySource(true);
  ASSERT_EQ(h.reader->onInitialize(h.ctx.get()), quorl::kStateMore);
  std::vector<std::string> chunks;
  for (int guard = 0; guard < 20; ++guard) {
    auto record = quorl::CDataRecord::newInstance();
    if (h.reader->onProcess(h.ctx.get(), record.get()) != quorl::kStateMore) break;
    std::string bytes;
    // With two bytes per read, "AAA" takes two reads before the 0 that ends the member. The read
    // never runs on into the next member; the next onProcess call steps there.
    char buf[2];
    while (std::size_t n = h.reader->sourceFile().read(buf, sizeof buf)) bytes.append(buf, n);
    chunks.push_back(bytes);
  }
  // The empty member still gets its call, and the plain file follows the archive's members in the
  // same sequence.
  EXPECT_EQ(chunks, (std::vector<std::string>{"AAA", "", "CC", "D"}));
}

TEST(FileDataReaderTest, SourceTagFollowsTheParameter) {
  TempDir dir;
  std::string first = dir.write("alpha.data.txt", "x\n");
  std::string second = dir.write("beta", "y\n");
  std::string zip = dir.writeZip("pack.zip", {{"in/gamma.csv", "z\n"}});
  struct Row {
    const char* word;
    std::vector<std::string> tags;  // per record; "-" when absent
  };
  // The words are matched without regard to case, as "filename" and "LETTER" show. Only the last
  // extension is dropped, so alpha.data.txt becomes alpha.data. A zip member goes by its own name
  // without its folder, and in full by the archive's path, a slash and the member's path.
  const Row rows[] = {
      {"None", {"-", "-", "-"}},
      {"KeepCurrent", {"kept", "kept", "kept"}},
      {"filename", {"alpha.data", "beta", "gamma"}},
      {"FilenameAndExtension", {"alpha.data.txt", "beta", "gamma.csv"}},
      {"FullFilename", {first, second, zip + "/in/gamma.csv"}},
      {"Number", {"1", "2", "3"}},
      {"LETTER", {"A", "B", "C"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    Harness h;
    h.set("Source", first + "," + second + "," + zip);
    h.set("SourceTag", row.word);
    ASSERT_EQ(h.reader->onInitialize(h.ctx.get()), quorl::kStateMore);
    std::vector<std::string> tags;
    for (int guard = 0; guard < 10; ++guard) {
      auto record = quorl::CDataRecord::newInstance();
      record->getProperties()->setString(W("SourceTag"), W("kept"), 0);
      // KeepCurrent needs a tag already on the record to show that it is left alone. For the other
      // words it is removed, so a "-" under None proves that the reader added none.
      if (row.word != std::string("KeepCurrent")) record->getProperties()->removeProperty(W("SourceTag"));
      if (h.reader->onProcess(h.ctx.get(), record.get()) != quorl::kStateMore) break;
      // A call that brings no line makes no record, so it must not add a tag to the list.
      if (!h.reader->lineReader().GetLine()) continue;
      h.reader->PostProcess(record.get());
      quorl::iProperty* tag = record->getProperties()->findProperty(W("SourceTag"));
      tags.push_back(tag ? iotest::narrow(tag->getValue()->getString()) : "-");
    }
    EXPECT_EQ(tags, row.tags);
  }
  Harness bad;
  bad.set("Source", first);
  // A known word with something after it is refused, not matched by its beginning.
  bad.set("SourceTag", "FileName2");
  EXPECT_THROW(bad.reader->onInitialize(bad.ctx.get()), quorl::BadParameterException);
}

TEST(FileDataReaderTest, LetterTagsRepeatAfterZ) {
  // The rows fit letter (n - 1) % 26 repeated (n - 1) / 26 + 1 times: 28 gives letter 1, 'B',
  // twice, and 53 gives letter 0, 'A', three times. So 28 is "BB", not the "AB" of spreadsheet
  // columns.
  const std::pair<long long, const char*> rows[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {28, "BB"}, {53, "AAA"}};
  for (const auto& [number, letters] : rows) {
    SCOPED_TRACE(number);
    EXPECT_EQ(iotest::narrow(quorl::sourceTagText(quorl::SourceTagType::kLetter, W("x"), number)), letters);
  }
}

}  // namespace
