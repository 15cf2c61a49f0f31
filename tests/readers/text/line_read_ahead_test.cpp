// The text reader's lines and paragraphs read ahead on worker threads give exactly the records of
// the serial path, whatever the chunk size, thread count and kind of line end.

#include "readers/text/line_read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "quorl/exception.h"
#include "reader_run.h"
#include "readers/text/text_reader.h"

namespace {

using iotest::TempDir;
using readertest::Params;

struct Outcome {
  std::vector<int> outcomes;
  std::vector<std::string> texts;
  std::string failure;
};

Outcome read(const Params& params, unsigned threads, std::size_t maxValueBytes = 0, int maxCalls = 1000000) {
  quorl::Object* o = quorl::newInstance("Korvath.TextReader.1");
  quorl::Ptr<CTextReader> reader(quorl::as<CTextReader>(o));
  quorl::HostSettings settings;
  settings.threads = threads;
  if (maxValueBytes) settings.maxValueBytes = maxValueBytes;
  Outcome out;
  try {
    readertest::Run run = readertest::run(reader.get(), params, maxCalls, settings);
    out.outcomes = run.outcomes();
    out.texts = run.texts("Text");
  } catch (const quorl::Exception& e) {
    out.failure = e.utf8();
  }
  return out;
}

// The texts made when one record is refilled call after call, emptied before each as a host does;
// the first record's value is kept by the caller all along and must not change under it.
Outcome readRefilled(const Params& params, unsigned threads, std::size_t maxValueBytes, int maxCalls) {
  quorl::Object* o = quorl::newInstance("Korvath.TextReader.1");
  quorl::Ptr<CTextReader> reader(quorl::as<CTextReader>(o));
  auto ctx = quorl::CContext::newInstance();
  quorl::HostSettings settings;
  settings.threads = threads;
  if (maxValueBytes) settings.maxValueBytes = maxValueBytes;
  ctx->setHostSettings(settings);
  auto collection = quorl::CPropertyCollection::newInstance();
  for (const auto& [name, value] : params) collection->setString(quorl::W(name), iotest::wide(value), 0);
  ctx->setParameters(collection.get());
  Outcome out;
  auto record = quorl::CDataRecord::newInstance(true);
  quorl::Ptr<quorl::Value> kept;
  std::string keptText;
  try {
    if (reader->onInitialize(ctx.get()) != quorl::kStateMore) return out;
    for (int call = 0; call < maxCalls; ++call) {
      record->reset();
      if (reader->onProcess(ctx.get(), record.get()) != quorl::kStateMore) break;
      out.outcomes.push_back(record->getOutcome());
      if (record->getOutcome() != 1) continue;
      quorl::iProperty* p = record->getProperties()->findProperty(quorl::W("Text"));
      out.texts.push_back(p && p->getValue() ? iotest::narrow(p->getValue()->getString()) : "<absent>");
      if (!kept && p && p->getValue()) {
        kept = p->getValue();
        keptText = out.texts.back();
      }
    }
    reader->onFinalize(ctx.get());
  } catch (const quorl::Exception& e) {
    out = Outcome{};  // as read() answers a failure: nothing but its text
    out.failure = e.utf8();
  }
  if (kept) EXPECT_EQ(iotest::narrow(kept->getString()), keptText);
  return out;
}

// A line's text: empty (or, when it may not be, blanks), non-ASCII, invalid UTF-8 or letters.
void appendLine(std::string& out, std::mt19937& random, std::size_t i, bool mayBeEmpty) {
  switch (random() % 5) {
    case 0:
      if (!mayBeEmpty) out += "  ";
      break;
    case 1:
      out += "\xc3\xa9t\xc3\xa9 \xe2\x82\xac " + std::to_string(i);
      break;
    case 2:
      out += "bad \xff byte";
      break;
    default:
      out += std::string((mayBeEmpty ? 0 : 1) + random() % 40, 'a' + static_cast<char>(i % 26));
      break;
  }
}

// Lines of every kind of end, empty lines, non-ASCII and invalid UTF-8.
std::string makeText(std::size_t lines, unsigned seed, bool finalEnd) {
  std::mt19937 random(seed);
  const char* ends[] = {"\n", "\r\n", "\r"};
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    appendLine(out, random, i, true);
    if (i + 1 < lines || finalEnd) out += ends[random() % 3];
  }
  return out;
}

void expectSameAsSerial(const Params& params, std::size_t maxValueBytes = 0, int maxCalls = 1000000) {
  CTextReader::setReadAheadTuningForTests(0, 0, 0);
  const Outcome serial = read(params, 1, maxValueBytes, maxCalls);
  const std::pair<std::size_t, std::size_t> shapes[] = {{1, 16}, {5, 64}, {97, 256}, {4096, 8192}};
  for (const auto& [chunk, ahead] : shapes)
    for (unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", look-ahead " + std::to_string(ahead) + ", threads " +
                   std::to_string(threads));
      CTextReader::setReadAheadTuningForTests(chunk, ahead, 1);
      const Outcome parallel = read(params, threads, maxValueBytes, maxCalls);
      EXPECT_EQ(serial.outcomes, parallel.outcomes);
      EXPECT_EQ(serial.texts, parallel.texts);
      EXPECT_EQ(serial.failure, parallel.failure);
      const Outcome refilled = readRefilled(params, threads, maxValueBytes, maxCalls);
      EXPECT_EQ(serial.texts, refilled.texts);
      EXPECT_EQ(serial.failure, refilled.failure);
    }
  const Outcome refilled = readRefilled(params, 1, maxValueBytes, maxCalls);
  EXPECT_EQ(serial.texts, refilled.texts);
  CTextReader::setReadAheadTuningForTests(0, 0, 0);
}

TEST(TextLineReadAhead, LinesMatchTheSerialPath) {
  TempDir dir;
  for (bool finalEnd : {true, false})
    for (const char* keep : {"true", "false"}) {
      SCOPED_TRACE(std::string("final end ") + (finalEnd ? "yes" : "no") + ", KeepEndOfLine " + keep);
      const std::string file = dir.write(std::string("lines-") + keep + (finalEnd ? "-e" : "-n") + ".txt",
                                         makeText(600, finalEnd ? 3 : 4, finalEnd));
      expectSameAsSerial({{"Source", file}, {"KeepEndOfLine", keep}});
    }
}

TEST(TextLineReadAhead, LimitsStopsAndLongLinesMatch) {
  TempDir dir;
  const std::string file = dir.write("a.txt", makeText(500, 5, true));
  expectSameAsSerial({{"Source", file}, {"Maximum", "77"}});
  expectSameAsSerial({{"Source", file}}, 0, 33);
  // Two sources, each read ahead in turn.
  dir.write("b.txt", makeText(300, 6, false));
  expectSameAsSerial({{"Source", dir.file("*.txt")}});
  // A line beyond the maximum line size fails as the serial path does, naming its line (a lone
  // carriage return before an empty line's line feed makes one line end of the two).
  const std::string longLine =
      dir.write("long.log", makeText(200, 7, true) + std::string(500, 'x') + "\n" + makeText(50, 8, true));
  expectSameAsSerial({{"Source", longLine}}, 300);
  const Outcome failed = read({{"Source", longLine}}, 1, 300);
  EXPECT_NE(failed.failure.find("Line 196 of"), std::string::npos) << failed.failure;
}

// Paragraphs of lines of every kind of end, with runs of empty lines between them (an empty line
// may end in a line feed, a carriage return and line feed, or a lone carriage return), lines of
// blanks that are not empty, non-ASCII and invalid UTF-8. ends picks the line ends: 0 all three,
// 1 line feeds, 2 carriage returns and line feeds, 3 lone carriage returns.
std::string makeParagraphs(std::size_t paragraphs, unsigned seed, bool finalEnd, int ends = 0) {
  std::mt19937 random(seed);
  const char* kinds[] = {"\n", "\r\n", "\r"};
  auto end = [&] { return kinds[ends == 0 ? random() % 3 : ends - 1]; };
  std::string out;
  for (std::size_t p = 0; p < paragraphs; ++p) {
    const std::size_t lines = 1 + random() % 6;
    for (std::size_t i = 0; i < lines; ++i) {
      appendLine(out, random, p, false);
      if (p + 1 < paragraphs || i + 1 < lines || finalEnd) out += end();
    }
    if (p + 1 < paragraphs) {
      const std::size_t empties = random() % 4 == 0 ? 1 + random() % 4 : 1;
      for (std::size_t e = 0; e < empties; ++e) out += end();
    }
  }
  return out;
}

Params byParagraph(const std::string& file, Params more = {}) {
  more.insert(more.begin(), {{"Source", file}, {"DelimitUsing", "EndOfParagraph"}});
  return more;
}

TEST(TextParagraphReadAhead, ParagraphsMatchTheSerialPath) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"mixed line ends", makeParagraphs(150, 11, true)},
      {"mixed, no final line end", makeParagraphs(150, 12, false)},
      {"line feeds", makeParagraphs(150, 13, true, 1)},
      {"carriage returns and line feeds", makeParagraphs(150, 14, false, 2)},
      {"carriage returns only", makeParagraphs(150, 15, true, 3)},
      {"empty lines first and last", "\n\r\n\r" + makeParagraphs(60, 16, true) + "\n\n\r\n"},
      {"only empty lines", std::string(300, '\n') + std::string(200, '\r') + "\r\n\r\n\n\r"},
      {"one paragraph", std::string(3000, 'p') + "\nq\r\nr"},
      {"UTF-8 byte-order mark", "\xef\xbb\xbf" + makeParagraphs(80, 17, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write(std::string("p-") + std::to_string(&c - cases) + ".txt", c.content);
    expectSameAsSerial(byParagraph(file));
  }
}

// Text in UTF-16 (marked by its byte-order mark) is read by the serial path, with the same records.
TEST(TextParagraphReadAhead, Utf16SourcesGiveTheSerialRecords) {
  TempDir dir;
  const std::string text = "one\ntwo\n\nthree\r\n\r\n\rfour";
  std::string le = "\xff\xfe", be = "\xfe\xff";
  for (char c : text) {
    le += std::string{c, '\0'};
    be += std::string{'\0', c};
  }
  for (const std::string& bytes : {le, be}) {
    const std::string file = dir.write(bytes == le ? "le.txt" : "be.txt", bytes);
    expectSameAsSerial(byParagraph(file));
    const Outcome serial = read(byParagraph(file), 1);
    EXPECT_EQ(serial.texts, (std::vector<std::string>{"one\ntwo\n\n", "three\n\n", "\n", "four"}));
  }
}

TEST(TextParagraphReadAhead, LimitsStopsAndLongParagraphsMatch) {
  TempDir dir;
  const std::string file = dir.write("a.txt", makeParagraphs(200, 21, true));
  expectSameAsSerial(byParagraph(file, {{"Maximum", "57"}}));
  expectSameAsSerial(byParagraph(file), 0, 41);
  // Two sources, each read ahead in turn.
  dir.write("b.txt", makeParagraphs(90, 22, false));
  expectSameAsSerial(byParagraph(dir.file("*.txt")));
  // A paragraph beyond the maximum value size fails as the serial path does, naming the line that
  // takes it past (the serial path reads on from the paragraph's start).
  std::string big;
  for (int i = 0; i < 40; ++i) big += std::string(30, 'b') + "\n";
  const std::string tooLarge =
      dir.write("large.log", makeParagraphs(80, 23, true) + "\n" + big + "\n" + makeParagraphs(30, 24, true));
  expectSameAsSerial(byParagraph(tooLarge), 1000);
  const Outcome failed = read(byParagraph(tooLarge), 1, 1000);
  EXPECT_NE(failed.failure.find("maximum value size of 1000"), std::string::npos) << failed.failure;
}

TEST(TextParagraphReadAhead, SharedCorpusTextMatches) {
  const std::filesystem::path corpus = std::filesystem::path(DRAVELIN_SOURCE_DIR) / "../shared/testdata";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no shared corpus at " << corpus;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".txt" && ext != ".csv" && ext != ".html") || files >= 40)
      continue;
    ++files;
    SCOPED_TRACE(entry.path().string());
    expectSameAsSerial(byParagraph(entry.path().string()));
  }
  EXPECT_GT(files, 0);
}

// The read-ahead itself, apart from the reader: what it hands out is the serial records' start,
// and it reaches the end unless a paragraph runs past the look-ahead.
struct Taken {
  std::vector<std::string> items;
  std::uint64_t resume = 0;
  std::uint64_t lines = 0;
};

Taken readAhead(const std::string& path, std::size_t chunk, std::size_t ahead, int workers) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  kex::LineReadAhead::Setup setup;
  setup.fd = fd;
  setup.path = quorl::fromUtf8(path);
  setup.end = std::filesystem::file_size(path);
  setup.paragraphs = true;
  setup.workers = workers;
  setup.chunkBytes = chunk;
  setup.lookAhead = ahead;
  Taken taken;
  {
    kex::LineReadAhead lines(std::move(setup));
    std::size_t n = 0;
    while (const quorl::wchar* item = lines.next(n))
      taken.items.push_back(iotest::narrow(quorl::WString(item, n)));
    taken.resume = lines.resumeOffset();
    taken.lines = lines.linesTaken();
  }
  ::close(fd);
  return taken;
}

TEST(TextParagraphReadAhead, HandsOutTheSerialParagraphsOnWorkers) {
  TempDir dir;
  const std::string content = makeParagraphs(120, 31, false);
  const std::string file = dir.write("direct.txt", content);
  const Outcome serial = read(byParagraph(file), 1);
  std::size_t lines = 0;
  for (const std::string& text : serial.texts)
    for (char c : text) lines += c == '\n';
  for (std::size_t chunk : {1, 7, 64, 1000})
    for (int workers : {1, 2, 5}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", workers " + std::to_string(workers));
      const Taken taken = readAhead(file, chunk, 4096, workers);
      EXPECT_EQ(taken.items, serial.texts);
      EXPECT_EQ(taken.resume, content.size());
      EXPECT_EQ(taken.lines, lines + 1);  // the last line has no line end
    }
  // A paragraph longer than the look-ahead stops the read-ahead at its start.
  const std::string first = "a\nb\n\n\nc\n\n";
  const std::string stopped = dir.write("stopped.txt", first + std::string(500, 'x') + "\n\nd\n");
  const Taken taken = readAhead(stopped, 8, 16, 3);
  EXPECT_EQ(taken.items, (std::vector<std::string>{"a\nb\n\n", "\n", "c\n\n"}));
  EXPECT_EQ(taken.resume, first.size());
  EXPECT_EQ(taken.lines, 6u);
  // So does one whose last line at hand ends right at the end of the bytes read: whether it goes
  // on is not known there.
  const std::string edge = dir.write("edge.txt", "ab\n\ncdefghijklm\nnop\n\nq\n");
  const Taken atEdge = readAhead(edge, 8, 8, 2);
  EXPECT_EQ(atEdge.items, (std::vector<std::string>{"ab\n\n"}));
  EXPECT_EQ(atEdge.resume, 4u);
  EXPECT_EQ(atEdge.lines, 2u);
}

// One file read in byte ranges, each by a reader of its own: the ranges that spans of every size
// find give the lines of one read, whatever the line ends (a carriage return and line feed never
// cut apart).
Outcome readInRanges(const Params& params, std::uint64_t spanBytes, std::size_t& ranges) {
  Outcome out;
  std::vector<std::uint64_t> starts;
  std::uint64_t begin = 0, end = 0;
  {
    quorl::Ptr<CTextReader> probe(quorl::as<CTextReader>(quorl::newInstance("Korvath.TextReader.1")));
    auto ctx = quorl::CContext::newInstance();
    auto collection = quorl::CPropertyCollection::newInstance();
    for (const auto& [name, value] : params) collection->setString(quorl::W(name), iotest::wide(value), 0);
    ctx->setParameters(collection.get());
    probe->onInitialize(ctx.get());
    auto record = quorl::CDataRecord::newInstance();
    probe->onProcess(ctx.get(), record.get());
    quorl::WString why;
    EXPECT_TRUE(probe->recordExtent(begin, end, why)) << quorl::toUtf8(why);
    for (std::uint64_t from = begin; from < end; from += spanBytes) {
      const quorl::RecordSpanScan scan = probe->scanRecordSpan(from, std::min(from + spanBytes, end));
      EXPECT_EQ(scan.firstRecord[0], scan.firstRecord[1]);
      if (scan.firstRecord[0] != quorl::RecordSpanScan::kNone) starts.push_back(scan.firstRecord[0]);
    }
    probe->onFinalize(ctx.get());
  }
  if (starts.empty()) starts.push_back(begin);
  ranges = starts.size();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    quorl::Ptr<CTextReader> reader(quorl::as<CTextReader>(quorl::newInstance("Korvath.TextReader.1")));
    reader->setRecordRange(starts[i], i + 1 < starts.size() ? starts[i + 1] : end);
    readertest::Run run = readertest::run(reader.get(), params);
    for (int o : run.outcomes()) out.outcomes.push_back(o);
    for (const auto& t : run.texts("Text")) out.texts.push_back(t);
  }
  return out;
}

TEST(TextRecordRanges, RangesTogetherGiveTheWholeRead) {
  TempDir dir;
  CTextReader::setReadAheadTuningForTests(0, 0, 0);
  for (bool finalEnd : {true, false}) {
    const std::string file =
        dir.write(finalEnd ? "ranges-e.txt" : "ranges-n.txt", makeText(200, 11, finalEnd));
    const Params params = {{"Source", file}};
    const Outcome whole = read(params, 1);
    ASSERT_EQ(whole.failure, "");
    for (std::uint64_t span : {1, 2, 3, 7, 50, 100000}) {
      SCOPED_TRACE("span " + std::to_string(span) + (finalEnd ? ", final line end" : ""));
      std::size_t ranges = 0;
      const Outcome parts = readInRanges(params, span, ranges);
      EXPECT_EQ(whole.texts, parts.texts);
      if (span == 1) EXPECT_GT(ranges, 150u);
    }
  }
  // By paragraph, records run over lines: the reader says it cannot cut them.
  quorl::Ptr<CTextReader> reader(quorl::as<CTextReader>(quorl::newInstance("Korvath.TextReader.1")));
  reader->setRecordRange(0, 10);
  try {
    readertest::run(reader.get(),
                    {{"Source", dir.write("p.txt", "a\n\nb\n")}, {"DelimitUsing", "EndOfParagraph"}});
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_NE(e.utf8().find("EndOfLine"), std::string::npos) << e.utf8();
  }
}

}  // namespace

namespace {

// How far into the source the reader says it is, record after record: with lines read ahead it
// follows the lines handed out, not where the workers have read to.
TEST(TextLineReadAhead, PositionFollowsTheLinesHandedOut) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of the positions file\n";
  const std::string file = dir.write("positions.txt", text);
  const long long size = static_cast<long long>(text.size());
  CTextReader::setReadAheadTuningForTests(1024, 256, 1);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    quorl::Ptr<CTextReader> reader(quorl::as<CTextReader>(quorl::newInstance("Korvath.TextReader.1")));
    auto ctx = quorl::CContext::newInstance();
    quorl::HostSettings settings;
    settings.threads = threads;
    ctx->setHostSettings(settings);
    auto params = quorl::CPropertyCollection::newInstance();
    params->setString(quorl::W("Source"), quorl::fromUtf8(file), 0);
    ctx->setParameters(params.get());
    ASSERT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
    auto record = quorl::CDataRecord::newInstance(true);
    std::vector<long long> at;
    for (;;) {
      record->reset();
      if (reader->onProcess(ctx.get(), record.get()) != quorl::kStateMore) break;
      if (record->getOutcome() == 1) at.push_back(reader->SourceGetPosition());
    }
    reader->onFinalize(ctx.get());
    ASSERT_EQ(at.size(), 4000u);
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    // Halfway through the records, halfway through the file (to a chunk, or a line buffer).
    EXPECT_GT(at[2000], size / 2 - 8192);
    EXPECT_LT(at[2000], size / 2 + 8192);
    EXPECT_LE(at.back(), size);
  }
  CTextReader::setReadAheadTuningForTests(0, 0, 0);
}

}  // namespace
