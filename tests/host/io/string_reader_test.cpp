// The line reader: decoding, line ends, block edges, push-back, positions and zip members.

#include "quorl/string_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_fixtures.h"

namespace {

using iotest::TempDir;
using quorl::vcFile;
using quorl::vcStringReader;

// Builds the bytes of a UTF-16 file: the mark FF FE, then each unit with its low byte first, so
// "h" gives 68 00. A character beyond U+FFFF is already two units in the u16string, and each is
// written on its own.
std::string u16le(const std::u16string& s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The same with the mark FE FF and the high byte first: "a" gives 00 61.
std::string u16be(const std::u16string& s) {
  std::string out = "\xFE\xFF";
  for (char16_t c : s) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// Every line of an open file, as UTF-8, checking the answered length against the text.
std::vector<std::string> readAll(vcFile& file, std::size_t blockSize) {
  vcStringReader reader;
  // Set before Attach, so that the very first block already has this size.
  reader.setBlockSize(blockSize);
  reader.Attach(&file);
  std::vector<std::string> lines;
  unsigned length = 0;
  while (const quorl::wchar* line = reader.GetLine(length)) {
    // wlen stops at the terminating zero, so equality shows that the answered length counts the
    // line feed but not the terminator.
    EXPECT_EQ(length, quorl::wlen(line));
    lines.push_back(quorl::toUtf8(quorl::WString(line, length)));
  }
  // A null line and AtEnd must agree, also for a source without a single line.
  EXPECT_TRUE(reader.AtEnd());
  return lines;
}

// The lines hold what the reader should answer: CRLF and a lone CR appear as "\n", and a last line
// without a line end has none added.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // expected, as UTF-8
};

// Bytes that do not form valid UTF-8 are expected one by one as Latin-1: E2 82 before a line feed
// becomes U+00E2 and U+0082, in UTF-8 C3 A2 and C2 82. In "a\r\r\nb" the first CR ends "a" and the
// CRLF ends an empty line, so three lines come out.
std::vector<DecodeCase> decodeCases() {
  return {
      {"empty", "", {}},
      {"single line feed", "\n", {"\n"}},
      {"lines with line feeds", "ab\ncd\n", {"ab\n", "cd\n"}},
      {"last line without line feed", "ab\ncd", {"ab\n", "cd"}},
      {"CRLF dropped", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"lone CR ends a line", "ab\rcd\r", {"ab\n", "cd\n"}},
      {"CR CR LF is two lines", "a\r\r\nb", {"a\n", "\n", "b"}},
      {"empty lines kept", "\n\nx\n\n", {"\n", "\n", "x\n", "\n"}},
      {"UTF-8 BOM not part of the first line", "\xEF\xBB\xBFhi\nthere\n", {"hi\n", "there\n"}},
      {"UTF-8 without BOM",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\n",
       {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\n"}},
      {"invalid byte read as Latin-1", "caf\xE9\n", {"caf\xC3\xA9\n"}},
      {"bad continuation", "\xC3(\n", {"\xC3\x83(\n"}},
      {"overlong form", "\xC0\xAF\n", {"\xC3\x80\xC2\xAF\n"}},
      {"encoded surrogate", "\xED\xA0\x80\n", {"\xC3\xAD\xC2\xA0\xC2\x80\n"}},
      {"byte above F4", "\xF5x\n", {"\xC3\xB5x\n"}},
      {"sequence cut by the line end", "\xE2\x82\nz", {"\xC3\xA2\xC2\x82\n", "z"}},
      {"sequence cut by the end of the file", "ok\n\xE2\x82", {"ok\n", "\xC3\xA2\xC2\x82"}},
      {"long ASCII run then non-ASCII",
       std::string(40, 'a') + "\xC3\xA9" + std::string(20, 'b') + "\n",
       {std::string(40, 'a') + "\xC3\xA9" + std::string(20, 'b') + "\n"}},
      {"UTF-16LE with CRLF", u16le(u"h\u00e9\r\n\U0001D11E\rz"), {"h\xC3\xA9\n", "\xF0\x9D\x84\x9E\n", "z"}},
      {"UTF-16BE", u16be(u"ab\ncd"), {"ab\n", "cd"}},
      {"UTF-16LE odd last byte kept", u16le(u"a\n") + "Z", {"a\n", "Z"}},
  };
}

// Every case through every container and block sizes from 1 byte up, so each interesting byte
// sits one before, at and one after a block edge in some run.
TEST(StringReaderTest, DecodesEveryCaseInEveryContainerAtEveryBlockEdge) {
  TempDir dir;
  // Size 1 cuts every multi-byte sequence and CRLF between all its bytes, and the last size takes
  // each case in one block. With four containers this makes 52 readings of each case.
  const std::vector<std::size_t> blockSizes = {1, 2, 3, 4, 5, 6, 7, 8, 11, 16, 17, 64, 1 << 20};
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    // The expected lines do not depend on the container. For the empty case the two archives hold
    // one member without bytes, which must give no line at all.
    const std::vector<std::string> paths = {
        dir.write("plain.txt", c.bytes),
        dir.writeGzip("packed.gz", c.bytes),
        dir.writeZip("stored.zip", {{"m.txt", c.bytes}}, true),
        dir.writeZip("deflated.zip", {{"m.txt", c.bytes}}, false),
    };
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      for (std::size_t block : blockSizes) {
        SCOPED_TRACE("block size " + std::to_string(block));
        // A new vcFile for each block size starts every reading at the beginning of the source.
        vcFile file;
        file.Open(iotest::wide(path));
        EXPECT_EQ(readAll(file, block), c.lines);
      }
    }
  }
}

// A two-byte character and a CRLF pair placed one before, at and one after an 8-byte block edge.
TEST(StringReaderTest, CharactersStraddlingABlockEdge) {
  TempDir dir;
  // With at = 7 the byte C3 is the last of the first block and A9 the first of the second; CR and
  // LF are parted the same way. With at = 6 the four-byte character is cut in its middle.
  for (std::size_t at : {6u, 7u, 8u, 9u}) {
    for (const std::string& piece :
         {std::string("\xC3\xA9"), std::string("\r\n"), std::string("\xF0\x9D\x84\x9E")}) {
      SCOPED_TRACE("offset " + std::to_string(at) + " piece size " + std::to_string(piece.size()));
      std::string bytes = std::string(at, 'x') + piece + "yz";
      vcFile file;
      file.Open(iotest::wide(dir.write("edge.txt", bytes)));
      std::vector<std::string> lines = readAll(file, 8);
      // Only the CRLF ends a line, giving the x run with "\n" and then "yz". The other pieces
      // leave one line equal to the bytes written.
      std::vector<std::string> expected = piece == "\r\n"
                                              ? std::vector<std::string>{std::string(at, 'x') + "\n", "yz"}
                                              : std::vector<std::string>{bytes};
      EXPECT_EQ(lines, expected);
    }
  }
}

TEST(StringReaderTest, PushedBackLinesComeOutInReadingOrder) {
  TempDir dir;
  vcFile file;
  file.Open(iotest::wide(dir.write("p.txt", "one\ntwo\nthree\nfour\n")));
  for (bool newestFirst : {true, false}) {
    SCOPED_TRACE(newestFirst ? "pushed newest first" : "pushed oldest first");
    vcStringReader reader;
    reader.Attach(&file);
    // Both turns share one file object, and the first turn reads it to its end, so the stream is
    // put back to its start before the second reader begins.
    ASSERT_TRUE(file.seekStream(0));
    reader.Seek(0);
    quorl::WString one = reader.GetLine();
    quorl::WString two = reader.GetLine();
    // Taken while the third line is still unread, so it is the position that line must report
    // again after being pushed back.
    long long posThree = reader.GetPosition();
    quorl::WString three = reader.GetLine();
    if (newestFirst) {
      reader.PushBack(three);
      reader.PushBack(two);
    } else {
      reader.PushBack(two);
      reader.PushBack(three);
    }
    // The first line goes in last in both turns, this time through a plain character pointer. The
    // second turn thus pushes two, three, one, which is neither reading order nor its reverse.
    reader.PushBack(one.c_str());
    EXPECT_EQ(reader.GetPosition(), 0);
    EXPECT_EQ(iotest::narrow(reader.GetLine()), "one\n");
    EXPECT_EQ(iotest::narrow(reader.GetLine()), "two\n");
    EXPECT_EQ(reader.GetPosition(), posThree);
    EXPECT_EQ(iotest::narrow(reader.GetLine()), "three\n");
    // This line was not pushed back, so it comes from the file after the three that were.
    EXPECT_EQ(iotest::narrow(reader.GetLine()), "four\n");
    EXPECT_EQ(reader.GetLine(), nullptr);
  }
}

// Positions taken before each line lead back to that line, and two runs give the same positions.
TEST(StringReaderTest, SeekReturnsToEveryLinePosition) {
  TempDir dir;
  const std::string text = "alpha\r\nb\xC3\xA9ta\rgamma\n\ndelta";
  // The text has five lines, with a CRLF, a lone CR, an empty line and an end without line feed.
  // The archive puts two more lines in a member before it, so its positions must also tell members
  // apart.
  const std::vector<std::string> paths = {
      dir.write("plain.txt", text),
      dir.write("bom.txt", "\xEF\xBB\xBF" + text),
      dir.write("utf16.txt", u16le(u"alpha\r\nb\u00e9ta\rgamma\n\ndelta")),
      dir.writeGzip("packed.gz", text),
      dir.writeZip("two.zip", {{"a.txt", "first\nsecond\n"}, {"b.txt", text}}),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::vector<long long> firstRun;
    for (int run = 0; run < 2; ++run) {
      vcFile file;
      file.Open(iotest::wide(path));
      vcStringReader reader;
      // Blocks of 4 bytes put the lines in different blocks, so a seek cannot be served from one
      // loaded block alone.
      reader.setBlockSize(4);
      reader.Attach(&file);
      std::vector<std::pair<long long, std::string>> seen;
      for (;;) {
        long long pos = reader.GetPosition();
        const quorl::wchar* line = reader.GetLine();
        if (!line) break;
        seen.emplace_back(pos, iotest::narrow(line));
      }
      std::vector<long long> positions;
      for (const auto& s : seen) positions.push_back(s.first);
      // The first run sets the measure for the second, which opens the file anew; in the first run
      // the comparison below holds by itself.
      if (run == 0) firstRun = positions;
      EXPECT_EQ(positions, firstRun);
      // Backwards, so every seek moves.
      for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        // In the archive the walk back also crosses from b.txt into a.txt, which the reader has
        // already left behind.
        ASSERT_TRUE(reader.Seek(it->first));
        const quorl::wchar* line = reader.GetLine();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(iotest::narrow(line), it->second);
      }
    }
  }
}

TEST(StringReaderTest, BomIsSkippedBeforeTheFirstPosition) {
  TempDir dir;
  vcFile file;
  file.Open(iotest::wide(dir.write("bom.txt", "\xEF\xBB\xBFx\n")));
  vcStringReader reader;
  reader.Attach(&file);
  // No line has been read yet, so asking for the position alone must already step over the three
  // bytes EF BB BF.
  EXPECT_EQ(reader.GetPosition(), 3);
}

// Members are read as one run of lines, while AtZipEOF marks the end of each member that gave
// lines. The folder entry and the empty members give neither a line nor an end of their own.
TEST(StringReaderTest, ZipMembersEndOneByOne) {
  TempDir dir;
  vcFile file;
  file.Open(iotest::wide(dir.writeZip("m.zip", {{"a.txt", "a\nb\n"},
                                                {"dir/", ""},
                                                {"c.txt", "c"},
                                                {"empty.txt", ""},
                                                {"d.txt", "d\n"},
                                                {"trailing-empty.txt", ""}})));
  vcStringReader reader;
  // a.txt has four bytes, so with blocks of 3 its end does not fall on a block edge.
  reader.setBlockSize(3);
  reader.Attach(&file);
  EXPECT_FALSE(reader.AtZipEOF());
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "a\n");
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "b\n");
  // True as soon as the last line of a.txt has been handed out, before anything of the next member
  // is asked for. AtEnd stays false because c.txt still follows.
  EXPECT_TRUE(reader.AtZipEOF());
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "c");
  // The name still belongs to the line just answered, although that line used up its member.
  EXPECT_EQ(file.zipMemberName(), "c.txt");
  EXPECT_TRUE(reader.AtZipEOF());
  EXPECT_EQ(iotest::narrow(reader.GetLine()), "d\n");  // the empty member is passed over
  EXPECT_TRUE(reader.AtZipEOF());
  // Only an empty member is left, so the source counts as ended before GetLine has answered null.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.GetLine(), nullptr);
}

TEST(StringReaderTest, NotAZipArchiveNeverReportsAZipEnd) {
  TempDir dir;
  vcFile file;
  file.Open(iotest::wide(dir.write("plain.txt", "x\n")));
  vcStringReader reader;
  reader.Attach(&file);
  EXPECT_FALSE(reader.AtZipEOF());
  reader.GetLine();
  EXPECT_FALSE(reader.AtZipEOF());
  // The end is known right after the last line, without a further GetLine.
  EXPECT_TRUE(reader.AtEnd());
}

TEST(StringReaderTest, LeavesTheFileUntouchedUntilFirstAsked) {
  TempDir dir;
  vcFile file;
  file.Open(iotest::wide(dir.write("raw.bin", "\xEF\xBB\xBFxyz")));
  vcStringReader reader;
  reader.Attach(&file);
  EXPECT_FALSE(reader.Started());
  char bytes[8] = {};
  // Eight bytes are asked for and all six of the file arrive, the byte-order mark included. Had
  // Attach looked ahead, the first bytes would be missing here.
  EXPECT_EQ(file.read(bytes, sizeof bytes), 6u);
  EXPECT_EQ(std::string(bytes, 6), "\xEF\xBB\xBFxyz");
}

}  // namespace
