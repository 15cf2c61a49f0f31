// The body of a source read ahead on worker threads gives exactly the records, comments and
// failures of the serial path, whatever the chunk size and thread count.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reader_harness.h"
#include "readers/delimited/body_read_ahead.h"

using namespace delimited_test;

namespace {

// What a run leaves behind. failure is empty when nothing was thrown; otherwise records holds
// those made before it.
struct Outcome {
  std::vector<Record> records;
  std::vector<std::string> comments;
  std::string failure;
};

// Stops at the first difference and describes it in why, which is left alone when the lists are
// equal. Names are compared in order, so the same properties in another order count as different.
bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b, std::string& why) {
  if (a.size() != b.size()) {
    why = "record counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].names != b[i].names || a[i].cells != b[i].cells || a[i].outcome != b[i].outcome) {
      // The index counts from 0 and refers to records, not to lines of the file.
      why = "record " + std::to_string(i);
      return false;
    }
  return true;
}

// Runs the reader with the given threads, keeping the records made before a failure.
Outcome run(const Params& params, unsigned threads, std::size_t maxValueBytes = 0, long stopAfter = -1) {
  Outcome out;
  auto context = quorl::CContext::newInstance();
  quorl::HostSettings settings;
  settings.threads = threads;
  // 0 leaves the host's own limit in place.
  if (maxValueBytes) settings.maxValueBytes = maxValueBytes;
  context->setHostSettings(settings);
  context->setParameters(makeParams(params).get());
  auto reader = newReader();
  try {
    quorl::ComponentState state = reader->onInitialize(context.get());
    // Drives the reader by hand, so each record is stored before the next call that could throw.
    while (state == quorl::kStateMore) {
      // Tested before the next record is asked for, so stopAfter 37 leaves exactly 37 records if
      // the source has that many. A negative value means no limit.
      if (stopAfter >= 0 && static_cast<long>(out.records.size()) >= stopAfter) break;
      auto record = quorl::CDataRecord::newInstance();
      state = reader->onProcess(context.get(), record.get());
      // Any state other than more means that this call made no record, so the empty one is
      // dropped.
      if (state != quorl::kStateMore) break;
      out.records.push_back(collect(*record));
    }
    // Also reached after an early stop, when a read-ahead may still be under way. It is skipped
    // when something is thrown.
    reader->onFinalize(context.get());
  } catch (const quorl::Exception& e) {
    out.failure = e.utf8();
  }
  // Read outside the try block, so the comments gathered before a failure are compared too. The
  // property is absent when the run declared none, and the list then stays empty.
  quorl::iProperty* p = context->getGlobalProperties()->findProperty(quorl::W("DelimitedComments"));
  if (p && p->getValue())
    if (auto* a = quorl::as<quorl::StringArrayValue>(p->getValue()))
      for (const auto& item : a->getArray()) out.comments.push_back(quorl::toUtf8(item));
  return out;
}

// Sets small chunks for the tests of a scope.
class Tuning {
 public:
  // Hands over the address of its own member, so the object must stay where it is for as long as a
  // reader may look at the settings. The minimum of 0 keeps small test files from being left out
  // for their size.
  Tuning(std::size_t chunk, std::size_t lookAhead) {
    tuning_.chunkBytes = chunk;
    tuning_.lookAhead = lookAhead;
    tuning_.minBytes = 0;
    delimited::setBodyTuningForTests(&tuning_);
  }
  // Goes back to the defaults, not to an earlier Tuning, so two of these must not be nested.
  ~Tuning() { delimited::setBodyTuningForTests(nullptr); }

 private:
  delimited::BodyTuning tuning_;
};

// Sizes in bytes: how much one chunk holds and how far reading may run ahead.
struct Shape {
  std::size_t chunk, lookAhead;
};
// From chunks of one byte, far shorter than a line, to chunks that hold many lines. With the three
// thread counts below, each comparison makes 15 parallel runs.
const Shape kShapes[] = {{1, 64}, {7, 64}, {61, 300}, {1000, 4096}, {4096, 1 << 16}};
const unsigned kThreads[] = {2, 3, 8};

// Compares the serial run with runs over every chunk shape and thread count.
void expectSameAsSerial(const Params& params, std::size_t maxValueBytes = 0, long stopAfter = -1) {
  // Clears the tuning first, so the serial reference is made with the default settings.
  delimited::setBodyTuningForTests(nullptr);
  const Outcome serial = run(params, 1, maxValueBytes, stopAfter);
  for (const Shape& shape : kShapes)
    for (unsigned threads : kThreads) {
      SCOPED_TRACE("chunk " + std::to_string(shape.chunk) + ", look-ahead " +
                   std::to_string(shape.lookAhead) + ", threads " + std::to_string(threads));
      // Lives for one pass of the loop, so each run sees its own shape and the defaults are back
      // afterwards.
      Tuning tuning(shape.chunk, shape.lookAhead);
      const Outcome parallel = run(params, threads, maxValueBytes, stopAfter);
      std::string why;
      EXPECT_TRUE(sameRecords(serial.records, parallel.records, why)) << why;
      EXPECT_EQ(serial.comments, parallel.comments);
      // Whole texts are compared, so a line number that differs between the two paths shows up
      // here.
      EXPECT_EQ(serial.failure, parallel.failure);
    }
}

// A delimited text of `records` data lines: plain, quoted, with doubled quotes, quoted line
// breaks (of the file's own kind), empty values, non-ASCII text and invalid UTF-8.
std::string makeBody(std::size_t records, const std::string& eol, char delimiter, unsigned seed) {
  // The standard fixes this generator's sequence, and the code takes plain remainders of it, so a
  // seed gives the same bytes on every platform.
  std::mt19937 random(seed);
  std::string out;
  for (std::size_t r = 0; r < records; ++r) {
    // One to five values a line, often fewer than the head has names. A line of one empty value is
    // an empty line, so the body holds those as well.
    const int columns = 1 + static_cast<int>(random() % 5);
    for (int c = 0; c < columns; ++c) {
      if (c) out += delimiter;
      switch (random() % 8) {
        case 0:
          // Two breaks in one value, the second right before the closing quote. A chunk that
          // starts on that last line meets a closing quote first and could take it for an opening
          // one.
          out += "\"q" + std::to_string(r) + eol + "line two" + eol + "\"";
          break;
        case 1:
          // With a comma this reads as say \"hi\", x: doubled quotes and a delimiter in the same
          // value.
          out += "\"say \"\"hi\"\"" + std::string(1, delimiter) + " x\"";
          break;
        case 2:
          break;
        case 3:
          out += "\xc3\xa9t\xc3\xa9 \xe2\x82\xac";
          break;
        case 4:
          // The bytes ff and fe occur nowhere in valid UTF-8, so both paths must treat bad input
          // alike.
          out += "bad \xff\xfe byte";
          break;
        case 5:
          // Three quotes, a break and three quotes. The value is a quote, the line break and a
          // quote; each physical line taken alone looks like an unfinished value.
          out += "\"\"\"" + eol + "\"\"\"";
          break;
        // Takes the remainders 6 and 7, so plain values turn up twice as often as each other kind.
        default:
          out += "v" + std::to_string(random() % 100000);
          break;
      }
    }
    out += eol;
  }
  return out;
}

TEST(DelimitedParallelBody, GeneratedFilesMatchTheSerialPath) {
  ScratchDir dir;
  // head is written in front of the generated body and must use the same line break as eol.
  // finalBreak says whether the last line keeps its break.
  struct Case {
    const char* name;
    std::string head;
    std::string eol;
    Params params;
    bool finalBreak;
  };
  const Case cases[] = {
      {"LF, names", "id,a,b,c,d\n", "\n", {{"HasColumnNames", "true"}, {"Delimiter", "comma"}}, true},
      {"CRLF, names, no final break",
       "id,a,b,c,d\r\n",
       "\r\n",
       {{"HasColumnNames", "true"}, {"Delimiter", "comma"}},
       false},
      {"CR only", "id,a,b,c,d\r", "\r", {{"HasColumnNames", "true"}, {"Delimiter", "comma"}}, true},
      {"delimiter found by detection", "id;a;b;c;d\n", "\n", {{"HasColumnNames", "true"}}, true},
      {"title and comment lines",
       "A title\nmore title\nid,a,b,c,d\n# note\n",
       "\n",
       {{"TitleLines", "2"}, {"HasColumnNames", "true"}, {"CommentLines", "4"}, {"Delimiter", "comma"}},
       true},
      {"no names, tab", "", "\n", {{"Delimiter", "tab"}}, true},
      {"undefined string, trimmed",
       "id,a,b,c,d\n",
       "\n",
       {{"HasColumnNames", "true"},
        {"Delimiter", "comma"},
        {"UndefinedString", "v1"},
        {"TrimWhitespace", "true"}},
       true},
      // Stored other than as plain texts into new properties, one name each.
      {"names twice, empty properties",
       "id,a,a,c,d,e,f\n",
       "\n",
       {{"HasColumnNames", "true"}, {"Delimiter", "comma"}, {"AddEmptyProperties", "true"}},
       true},
      {"item lists, array strings, sheet escapes",
       "id,a,b,c,d\n",
       "\n",
       {{"HasColumnNames", "true"},
        {"Delimiter", "comma"},
        {"MultipleValueDelimiter", " "},
        {"ParseNDimensionalArrayStrings", "true"},
        {"DecodeSheetEscapes", "true"}},
       true},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The delimiter is picked from words in the case's name, so renaming a case can change its
    // body. The name must hold detection for a semicolon or tab for a tab; otherwise the body uses
    // commas.
    const char delimiter = std::string(c.name).find("detection") != std::string::npos ? ';'
                           : std::string(c.name).find("tab") != std::string::npos     ? '\t'
                                                                                      : ',';
    std::string body = makeBody(300, c.eol, delimiter, seed++);
    // Takes off the whole break, two bytes for CRLF, so the file ends right after its last value.
    if (!c.finalBreak) body.resize(body.size() - c.eol.size());
    Params params = c.params;
    // seed has already moved on, so the first file is case2.csv. The names still differ from case
    // to case.
    params.push_back({"Source", dir.write("case" + std::to_string(seed) + ".csv", c.head + body)});
    expectSameAsSerial(params);
  }
}

TEST(DelimitedParallelBody, RecordLimitsAndEarlyStopsMatch) {
  ScratchDir dir;
  const std::string file = dir.write("limit.csv", "id,a,b,c,d\n" + makeBody(500, "\n", ',', 7));
  // The limit of 123 falls well inside the 500 records, so chunks already read ahead must not add
  // records beyond it.
  expectSameAsSerial({{"Source", file}, {"HasColumnNames", "true"}, {"Maximum", "123"}});
  // The host stops asking early: the read-ahead ends with the reader.
  expectSameAsSerial({{"Source", file}, {"HasColumnNames", "true"}}, 0, 37);
  // Two sources, each read ahead from its own head.
  const std::string second = dir.write("limit2.csv", "x,y\n" + makeBody(200, "\r\n", ',', 8));
  // The pattern matches both files. They differ in head and line break, so nothing learnt from the
  // first may be used on the second.
  expectSameAsSerial({{"Source", dir.path("limit*.csv")}, {"HasColumnNames", "true"}});
  (void)second;
}

TEST(DelimitedParallelBody, FaultsSurfaceAfterTheRecordsBeforeThemNamingTheirLine) {
  ScratchDir dir;
  const std::string body = makeBody(400, "\n", ',', 11);
  SCOPED_TRACE("a quoted value left open in the last chunk");
  // The quote opens after 400 good records and runs to the end of the file. The parallel path must
  // deliver all of those records before it fails.
  const std::string open = dir.write("open.csv", "id,a,b,c,d\n" + body + "1,\"never closed\n2,3\n");
  expectSameAsSerial({{"Source", open}, {"HasColumnNames", "true"}, {"Delimiter", "comma"}});
  const Outcome serial = run({{"Source", open}, {"HasColumnNames", "true"}, {"Delimiter", "comma"}}, 1);
  // Comparing alone would also pass if neither path failed, so the serial failure is checked for
  // its kind.
  EXPECT_NE(serial.failure.find("no closing quote"), std::string::npos) << serial.failure;

  SCOPED_TRACE("a line longer than the maximum value size in the middle");
  // A line of 3000 bytes stands between 200 and 400 ordinary records, and the limit of 2000 passed
  // below makes it the fault. Records after it must not appear, even if another thread has already
  // read them.
  const std::string longLine = dir.write(
      "long.csv", "id,a,b,c,d\n" + makeBody(200, "\n", ',', 12) + std::string(3000, 'x') + "\n" + body);
  expectSameAsSerial({{"Source", longLine}, {"HasColumnNames", "true"}, {"Delimiter", "comma"}}, 2000);
  const Outcome failed =
      run({{"Source", longLine}, {"HasColumnNames", "true"}, {"Delimiter", "comma"}}, 1, 2000);
  EXPECT_NE(failed.failure.find("Line "), std::string::npos) << failed.failure;
}

// An index finds records again later, so this also shows that the parallel path ties each key to
// the right record.
TEST(DelimitedParallelBody, KeyedLookupsMatchTheSerialPath) {
  ScratchDir dir;
  std::string text = "id,name\n";
  // Keys repeat every 97 records. Key 5 is on records 5, 102, 199, 296 and 393; each name holds a
  // quoted break, so a record covers two lines.
  for (int i = 0; i < 400; ++i) text += std::to_string(i % 97) + ",\"n" + std::to_string(i) + "\nx\"\n";
  const std::string file = dir.write("keys.csv", text);
  auto lookUp = [&](unsigned threads) {
    std::vector<std::string> found;
    auto context = quorl::CContext::newInstance();
    quorl::HostSettings settings;
    settings.threads = threads;
    context->setHostSettings(settings);
    context->setParameters(makeParams({{"Source", file}, {"HasColumnNames", "true"}}).get());
    auto reader = newReader();
    quorl::Array<quorl::WString> names{quorl::fromUtf8("id")};
    // Builds the index straight from the context; the lambda does not call onInitialize itself.
    reader->createIndex(context.get(), names, false, quorl::StringValue::classTag(), true, false);
    // Keys 0 and 5 have five records each, 96 has four and 200 has none, so a full lookup gives 14
    // names.
    for (int k : {0, 5, 96, 200}) {
      auto key = makeParams({{"id", std::to_string(k)}});
      quorl::Array<quorl::Ptr<quorl::iDataRecord>> all;
      reader->getDataByKey(key.get(), all);
      for (auto& r : all) {
        // A record found by key may carry its properties on a node or directly, so both places are
        // allowed for.
        quorl::iPropertyCollection* props =
            r->hasNode() ? r->getNode()->getNodeProperties() : r->getProperties();
        quorl::iProperty* p = props->findProperty(quorl::W("name"));
        // The marker keeps a record without a name in the list, so the positions still match
        // between the two runs.
        found.push_back(p && p->getValue() ? quorl::toUtf8(p->getValue()->getString()) : "<absent>");
      }
    }
    reader->onFinalize(context.get());
    return found;
  };
  const auto serial = lookUp(1);
  // Two empty lists would be equal as well, so the serial one has to hold something.
  EXPECT_FALSE(serial.empty());
  for (const Shape& shape : kShapes) {
    Tuning tuning(shape.chunk, shape.lookAhead);
    EXPECT_EQ(lookUp(4), serial);
  }
}

// Every file of the shared corpora, with and without column names.
TEST(DelimitedParallelBody, SharedCorporaMatchTheSerialPath) {
  const std::filesystem::path root =
      std::filesystem::path(DRAVELIN_SOURCE_DIR) / ".." / "shared" / "testdata";
  std::vector<std::filesystem::path> folders;
  // The folder may be missing. The list then stays empty and the test is skipped below instead of
  // failing.
  if (std::filesystem::is_directory(root))
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 can match only at the start, so this tests for the prefix.
      if (entry.is_directory() && (name.rfind("csv-", 0) == 0 || name == "fastcsv-cases"))
        folders.push_back(entry.path());
    }
  if (folders.empty()) GTEST_SKIP() << "no csv-* or fastcsv-cases folder under " << root.string();
  std::size_t files = 0;
  for (const auto& folder : folders)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".csv" && ext != ".tsv" && ext != ".txt") continue;
      SCOPED_TRACE(entry.path().string());
      ++files;
      const std::string source = entry.path().string();
      // Each file is read twice, with a fixed comma and names, then with the defaults. A file that
      // cannot be read is useful too, as both paths must fail with the same text.
      expectSameAsSerial({{"Source", source}, {"HasColumnNames", "true"}, {"Delimiter", "comma"}});
      expectSameAsSerial({{"Source", source}});
    }
  // Folders without a matching file would otherwise pass with nothing compared.
  EXPECT_GT(files, 0u);
}

// A body in a dialect: plain values, quoted values holding the delimiter, the other quote and
// line breaks, doubled quotes, escapes of the delimiter, the quote and the escape, stray quotes
// inside values and at the start of values (text when nothing quotes), empty and non-ASCII values.
std::string makeDialectBody(std::size_t records, char quote, char escape, const std::string& delimiter,
                            unsigned seed, bool ragged = true) {
  // A quote or escape of 0 means the dialect has none. Kinds of value that need the missing
  // character then add nothing and leave an empty value.
  std::mt19937 random(seed);
  // Turning a quote of 0 into a string of length 1 would put a NUL byte into the text, so no
  // quoting has to give an empty string.
  const std::string q = quote ? std::string(1, quote) : std::string();
  // The quote that the dialect does not use; inside a quoted value it must stay plain text.
  const char other = quote == '"' ? '\'' : '"';
  std::string out;
  for (std::size_t r = 0; r < records; ++r) {
    // Without ragged every line has five values.
    const int columns = ragged ? 1 + static_cast<int>(random() % 5) : 5;
    for (int c = 0; c < columns; ++c) {
      if (c) out += delimiter;
      switch (random() % 9) {
        case 0:
          if (quote) out += q + "q" + std::to_string(r) + "\nline two" + delimiter + "\n" + q;
          break;
        case 1:
          if (quote) out += q + "say " + q + q + "hi" + q + q + delimiter + " " + other + "x" + q;
          break;
        case 2:
          break;
        case 3:
          out += "\xc3\xa9t\xc3\xa9 \xe2\x82\xac";
          break;
        case 4:
          // Starts from a std::string because adding a char to a literal would move a pointer.
          // Only the delimiter's first character is escaped: with two bars and a backslash this
          // writes a\\|b\\\\.
          if (escape) out += std::string("a") + escape + delimiter[0] + "b" + escape + escape;
          break;
        case 5:
          // Inside quotes the escape stands before a quote, which must not close the value, and
          // before a line break, which must not end the record.
          if (escape && quote) out += q + "in " + escape + quote + " and " + escape + "\n" + "next" + q;
          break;
        case 6:
          out += "mid\"dle'";  // quotes inside a value are text
          break;
        case 7:
          if (!quote) out += "\"opens nothing";  // would join lines if it quoted
          break;
        default:
          out += "v" + std::to_string(random() % 100000);
          break;
      }
    }
    out += "\n";
  }
  return out;
}

TEST(DelimitedParallelBody, DialectsMatchTheSerialPath) {
  ScratchDir dir;
  struct Case {
    const char* name;
    char quote, escape;
    std::string delimiter, head;
    Params params;
  };
  const Case cases[] = {
      {"single quote", '\'', 0, ",", "id,a,b,c,d\n", {{"HasColumnNames", "true"}, {"QuoteCharacter", "'"}}},
      {"backslash escape",
       '"',
       '\\',
       ",",
       "id,a,b,c,d\n",
       {{"HasColumnNames", "true"}, {"EscapeCharacter", "\\"}}},
      {"single quote and escape, pipe",
       '\'',
       '\\',
       "|",
       "",
       {{"QuoteCharacter", "'"}, {"EscapeCharacter", "\\"}}},
      {"no quoting, tab",
       0,
       0,
       "\t",
       "id\ta\tb\tc\td\n",
       {{"HasColumnNames", "true"}, {"QuoteCharacter", "None"}}},
      {"no quoting, escape", 0, '\\', "\t", "", {{"QuoteCharacter", "None"}, {"EscapeCharacter", "\\"}}},
      {"comma and blank", '"', 0, ", ", "id, a, b, c, d\n", {{"HasColumnNames", "true"}}},
      {"two bars, escape", '"', '\\', "||", "", {{"EscapeCharacter", "\\"}}},
      {"two header lines", '"', 0, ",", "id,a,,c,d\nx,y,z,,w\n", {{"HeaderLines", "2"}}},
      {"sniffed", '\'', '\\', ";", "Exported\n\nid;a;b;c;d\n", {}},
  };
  unsigned seed = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Params params = c.params;
    // Sniffing needs rows that agree on their count of values.
    const bool sniffed = std::string(c.name) == "sniffed";
    // The sniffed case gives no hint but the file itself; the others name their delimiter
    // outright.
    if (sniffed)
      params.push_back({"Delimiter", "Sniff"});
    else
      params.push_back({"Delimiter", c.delimiter});
    // The last argument turns raggedness off for the sniffed case alone.
    params.push_back(
        {"Source", dir.write("dialect" + std::to_string(seed) + ".txt",
                             c.head + makeDialectBody(300, c.quote, c.escape, c.delimiter, seed, !sniffed))});
    ++seed;
    // The body reads whole in each dialect; the comparison then covers every record.
    const Outcome serial = run(params, 1);
    EXPECT_EQ(serial.failure, "");
    // The body has 300 lines of data, so one stray quote that joins lines, or a head line taken
    // for data, changes the count. This shows that the serial reading is right before it serves as
    // the reference.
    EXPECT_EQ(serial.records.size(), 300u);
    expectSameAsSerial(params);
  }
}

// ---- Record ranges: one file read in byte ranges by readers of their own ----------------------

// The records of params's source read in the ranges that spans of spanBytes find, each range by a
// reader of its own with the given threads; ranges receives how many there were.
Outcome runInRanges(const Params& params, std::uint64_t spanBytes, unsigned threads, std::size_t& ranges) {
  // comments stays empty here: only records and the failure are gathered from the ranges.
  Outcome out;
  quorl::HostSettings settings;
  settings.threads = 1;
  auto context = quorl::CContext::newInstance();
  context->setHostSettings(settings);
  context->setParameters(makeParams(params).get());
  auto probe = newReader();
  std::uint64_t begin = 0, end = 0;
  std::vector<std::uint64_t> starts;
  try {
    // The extent is asked for after one call of onProcess, when the head has been read. The record
    // made here is dropped, as the first range reads it again.
    if (probe->onInitialize(context.get()) == quorl::kStateMore) {
      auto record = quorl::CDataRecord::newInstance();
      probe->onProcess(context.get(), record.get());
    }
    quorl::WString why;
    EXPECT_TRUE(probe->recordExtent(begin, end, why)) << quorl::toUtf8(why);
    // Whether the next span starts inside a quoted value. The records begin outside one, so it
    // starts as false.
    bool inside = false;
    // spanBytes must be above 0 or the loop never moves. The last span is cut off at end.
    for (std::uint64_t from = begin; from < end; from += spanBytes) {
      // A span alone cannot tell whether it starts inside quotes, so the scan answers for both
      // cases, index 0 for outside and 1 for inside. The state carried from the span before picks
      // the one that holds.
      const quorl::RecordSpanScan scan = probe->scanRecordSpan(from, std::min(from + spanBytes, end));
      const std::uint64_t first = scan.firstRecord[inside ? 1 : 0];
      // kNone means that no record starts in the span, as when it lies within one long value. It
      // adds no range, and the range before simply runs on.
      if (first != quorl::RecordSpanScan::kNone) starts.push_back(first);
      inside = scan.leavesInside[inside ? 1 : 0];
    }
    probe->onFinalize(context.get());
  } catch (const quorl::Exception& e) {
    out.failure = e.utf8();
    return out;
  }
  // When no span found a start, everything from begin to end is read as one range.
  if (starts.empty()) starts.push_back(begin);
  ranges = starts.size();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto ctx = quorl::CContext::newInstance();
    quorl::HostSettings s;
    s.threads = threads;
    ctx->setHostSettings(s);
    ctx->setParameters(makeParams(params).get());
    auto reader = newReader();
    // Each range ends where the next begins and the last at end: starts 11, 40 and 75 with end 100
    // give 11 to 40, 40 to 75 and 75 to 100. The range is set before onInitialize.
    reader->setRecordRange(starts[i], i + 1 < starts.size() ? starts[i + 1] : end);
    try {
      quorl::ComponentState state = reader->onInitialize(ctx.get());
      while (state == quorl::kStateMore) {
        auto record = quorl::CDataRecord::newInstance();
        state = reader->onProcess(ctx.get(), record.get());
        if (state != quorl::kStateMore) break;
        // Ranges are read in file order into one list, so it can be compared directly with the
        // whole read.
        out.records.push_back(collect(*record));
      }
      reader->onFinalize(ctx.get());
    } catch (const quorl::Exception& e) {
      out.failure = e.utf8();
      return out;
    }
  }
  return out;
}

// However the cuts fall, no record may be lost, read twice or split where ranges meet.
TEST(DelimitedRecordRanges, RangesTogetherGiveTheWholeRead) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string head;
    std::string eol;
    char delimiter;
    Params params;
  };
  const Case cases[] = {
      {"LF, names", "id,a,b,c,d\n", "\n", ',', {{"HasColumnNames", "true"}, {"Delimiter", "comma"}}},
      {"CRLF, names", "id,a,b,c,d\r\n", "\r\n", ',', {{"HasColumnNames", "true"}, {"Delimiter", "comma"}}},
      // Lines ended by carriage returns alone are never cut: the file is one range.
      {"CR only", "id,a,b,c,d\r", "\r", ',', {{"HasColumnNames", "true"}, {"Delimiter", "comma"}}},
      {"delimiter found by detection", "id;a;b;c;d\n", "\n", ';', {{"HasColumnNames", "true"}}},
      {"no names, delimiter found from the first record", "1;2;3;4;5\n", "\n", ';', {}},
      {"title and comment lines",
       "A title\nmore title\nid,a,b,c,d\n# note\n",
       "\n",
       ',',
       {{"TitleLines", "2"}, {"HasColumnNames", "true"}, {"CommentLines", "4"}, {"Delimiter", "comma"}}},
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Params params = c.params;
    params.push_back({"Source", dir.write("ranges" + std::to_string(seed) + ".csv",
                                          c.head + makeBody(60, c.eol, c.delimiter, seed))});
    ++seed;
    delimited::setBodyTuningForTests(nullptr);
    const Outcome whole = run(params, 1);
    // Stops the test at once, since ranges cannot be judged against a reading that failed.
    ASSERT_EQ(whole.failure, "");
    // Spans of one byte put a cut at every byte; threads granted, a range is still read on the
    // caller's thread (the body read ahead would run past the range's end).
    const std::pair<std::uint64_t, unsigned> shapes[] = {{1, 1},  {3, 1},   {17, 1},
                                                         {17, 3}, {333, 1}, {100000, 1}};
    // The widest span is larger than the whole file and gives a single range; the spans of 1, 3
    // and 17 bytes are mostly shorter than a record.
    for (const auto& [span, threads] : shapes) {
      SCOPED_TRACE("span " + std::to_string(span) + ", threads " + std::to_string(threads));
      Tuning tuning(61, 300);
      std::size_t ranges = 0;
      const Outcome parts = runInRanges(params, span, threads, ranges);
      EXPECT_EQ(parts.failure, "");
      std::string why;
      EXPECT_TRUE(sameRecords(whole.records, parts.records, why)) << why;
      // With 60 records and a scan at every byte, nearly every record should start its own range.
      // Without this check, a scan that found no starts would pass as one big range.
      if (span == 1 && c.eol != "\r") EXPECT_GT(ranges, 40u);
    }
  }
}

TEST(DelimitedRecordRanges, SourcesThatCannotBeCutSaySo) {
  ScratchDir dir;
  // The names line takes bytes 0 to 3, so the records begin at byte 4, the number expected in the
  // message at the end.
  const std::string names = dir.write("n.csv", "a,b\n1,2\n");
  auto context = quorl::CContext::newInstance();
  context->setParameters(
      makeParams({{"Source", names}, {"HasColumnNames", "true"}, {"AllLines", "true"}}).get());
  auto reader = newReader();
  reader->onInitialize(context.get());
  auto record = quorl::CDataRecord::newInstance();
  reader->onProcess(context.get(), record.get());
  std::uint64_t begin = 0, end = 0;
  quorl::WString why;
  // AllLines makes one record of the whole file, so there is no place to cut. The reason must name
  // the parameter.
  EXPECT_FALSE(reader->recordExtent(begin, end, why));
  EXPECT_NE(quorl::toUtf8(why).find("AllLines"), std::string::npos);
  reader->onFinalize(context.get());
  // Dialects the range scan does not follow are read whole.
  const Params dialects[] = {{{"QuoteCharacter", "'"}},
                             {{"EscapeCharacter", "\\"}},
                             {{"Delimiter", ", "}},
                             {{"Delimiter", "Sniff"}}};
  for (const Params& dialect : dialects) {
    SCOPED_TRACE(dialect.begin()->second);
    // The list is const and shared by the loop, so Source is added to a copy.
    Params params = dialect;
    params.push_back({"Source", names});
    auto ctx = quorl::CContext::newInstance();
    ctx->setParameters(makeParams(params).get());
    auto each = newReader();
    each->onInitialize(ctx.get());
    auto rec = quorl::CDataRecord::newInstance();
    each->onProcess(ctx.get(), rec.get());
    EXPECT_FALSE(each->recordExtent(begin, end, why));
    EXPECT_NE(quorl::toUtf8(why).find("dialect"), std::string::npos) << quorl::toUtf8(why);
    each->onFinalize(ctx.get());
  }
  // A range that starts inside the head is refused, naming the file.
  auto ranged = newReader();
  // Byte 1 lies within the names line. The range is accepted here and by onInitialize; the refusal
  // comes with the first onProcess.
  ranged->setRecordRange(1, 100);
  auto ctx = quorl::CContext::newInstance();
  ctx->setParameters(makeParams({{"Source", names}, {"HasColumnNames", "true"}}).get());
  ranged->onInitialize(ctx.get());
  auto r = quorl::CDataRecord::newInstance();
  try {
    ranged->onProcess(ctx.get(), r.get());
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_NE(e.utf8().find("its records begin at byte 4"), std::string::npos) << e.utf8();
    EXPECT_NE(e.utf8().find("n.csv"), std::string::npos) << e.utf8();
  }
  // The reader is closed in the usual way even after onProcess has thrown.
  ranged->onFinalize(ctx.get());
}

}  // namespace
