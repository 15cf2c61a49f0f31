// Push-back of many lines in any order, the positions pushed-back lines keep, and attaching the
// file that is attached already.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io_fixtures.h"
#include "quorl/string_reader.h"

namespace {

using iotest::TempDir;
using quorl::vcFile;
using quorl::vcStringReader;

// One line as it was read: the position asked for just before reading it, and the text with its
// line feed.
struct Line {
  long long position;
  quorl::WString text;
};

std::vector<Line> readLines(vcStringReader& reader, int count) {
  std::vector<Line> out;
  for (int i = 0; i < count; ++i) {
    // The position has to be taken before GetLine, which moves on to the next line.
    long long pos = reader.GetPosition();
    const quorl::wchar* line = reader.GetLine();
    // At the end of the source the answer is shorter than count.
    if (!line) break;
    out.push_back({pos, line});
  }
  return out;
}

}  // namespace

TEST(StringReaderPushBackTest, ManyLinesComeBackInReadingOrderWithTheirPositions) {
  TempDir dir;
  // Lines alike in length and in their first, middle and last characters, and repeated lines.
  std::string text;
  // 7919 shares no factor with 9000, so the 300 numbers all differ, and adding 1000 keeps each at
  // four digits. For i = 1 the line is "a8919b,1", for i = 2 "a7838b,2".
  for (int i = 0; i < 300; ++i)
    text += "a" + std::to_string(1000 + (i * 7919) % 9000) + "b," + std::to_string(i % 3) + "\n";
  text += "same\nsame\nlast\n";
  const std::string path = dir.write("many.txt", text);
  std::mt19937 rng(7);
  for (const char* order : {"newest first", "oldest first", "shuffled"}) {
    SCOPED_TRACE(order);
    vcFile file;
    file.Open(iotest::wide(path));
    vcStringReader reader;
    // Each generated line takes 9 bytes, so a block holds about seven and the 297 held lines run
    // over some forty blocks.
    reader.setBlockSize(64);
    reader.Attach(&file);
    readLines(reader, 5);
    std::vector<Line> held = readLines(reader, 297);  // lines 5 .. 301, the repeated ones included
    std::vector<Line> pushed = held;
    if (std::string(order) == "newest first") std::reverse(pushed.begin(), pushed.end());
    if (std::string(order) == "shuffled") std::shuffle(pushed.begin(), pushed.end(), rng);
    // Only the text is handed back. The reader has to find each line's place and position by
    // itself, even for the two equal "same" lines.
    for (const Line& l : pushed) reader.PushBack(l.text);
    // The comparison runs over held, not pushed: whatever the order of the push-backs, the lines
    // must return as they were first read.
    for (const Line& expected : held) {
      ASSERT_EQ(reader.GetPosition(), expected.position);
      const quorl::wchar* line = reader.GetLine();
      ASSERT_NE(line, nullptr);
      ASSERT_EQ(iotest::narrow(line), iotest::narrow(expected.text));
    }
    // "last" was never read before the push-backs, so it shows that reading goes on in the file
    // once the pushed-back lines are used up.
    EXPECT_EQ(iotest::narrow(reader.GetLine()), "last\n");
    EXPECT_EQ(reader.GetLine(), nullptr);
  }
}

TEST(StringReaderPushBackTest, PositionsOfPushedBackLinesLeadBackToThem) {
  TempDir dir;
  vcFile file;
  file.Open(iotest::wide(dir.write("p.txt", "\xEF\xBB\xBFone\ntwo\nthree\n")));
  vcStringReader reader;
  reader.Attach(&file);
  std::vector<Line> lines = readLines(reader, 3);
  // Walking backwards pushes "three" first and "one" last.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) reader.PushBack(it->text);
  std::vector<Line> again = readLines(reader, 3);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again[i].position, lines[i].position);
    // The position comes from the second reading, so this proves that what a pushed-back line
    // reports is usable for a seek and not merely equal to the old number.
    ASSERT_TRUE(reader.Seek(again[i].position));
    EXPECT_EQ(iotest::narrow(reader.GetLine()), iotest::narrow(lines[i].text));
  }
  // The start of a source with a byte-order mark is also reached from position 0.
  ASSERT_TRUE(reader.Seek(0));
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "one\n");
}

TEST(StringReaderPushBackTest, AttachingTheAttachedFileKeepsPushedBackLines) {
  TempDir dir;
  vcFile file;
  file.Open(iotest::wide(dir.write("a.txt", "one\ntwo\n")));
  vcStringReader reader;
  reader.Attach(&file);
  quorl::WString one = reader.GetLine();
  reader.PushBack(one);
  // Attaching the same object again must not reset the reader; if it did, the waiting "one" would
  // be lost.
  reader.Attach(&file);
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "one\n");
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "two\n");
  // After a Detach the same file object starts afresh.
  reader.Detach();
  // The Detach has to come first: attaching an object that is still attached keeps the reader's
  // state, which belongs to a.txt.
  file.Open(iotest::wide(dir.write("b.txt", "other\n")));
  reader.Attach(&file);
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "other\n");
}
