// The text reader's lines read ahead on worker threads give exactly the records of the serial
// path, whatever the chunk size, thread count and kind of line end.

#include <gtest/gtest.h>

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

// Lines of every kind of end, empty lines, non-ASCII and invalid UTF-8.
std::string makeText(std::size_t lines, unsigned seed, bool finalEnd) {
  std::mt19937 random(seed);
  const char* ends[] = {"\n", "\r\n", "\r"};
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    switch (random() % 5) {
      case 0:
        break;
      case 1:
        out += "\xc3\xa9t\xc3\xa9 \xe2\x82\xac " + std::to_string(i);
        break;
      case 2:
        out += "bad \xff byte";
        break;
      default:
        out += std::string(random() % 40, 'a' + static_cast<char>(i % 26));
        break;
    }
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
    }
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

}  // namespace
