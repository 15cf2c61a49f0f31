// The text reader through its lifecycle: the delimit modes, line ends and containers, binary
// mode, zip members, errors and the record limit.

#include "readers/text/text_reader.h"

#include <gtest/gtest.h>

#include "quorl/exception.h"
#include "quorl/string_reader.h"
#include "reader_run.h"

namespace {

using iotest::TempDir;
using readertest::Params;

quorl::Ptr<CTextReader> newReader() {
  quorl::Object* o = quorl::newInstance("Korvath.TextReader.1");
  CTextReader* reader = quorl::as<CTextReader>(o);
  // An ASSERT cannot be used in a function that returns a value, so a failed cast is reported here
  // and the test goes on.
  EXPECT_NE(reader, nullptr);
  return quorl::Ptr<CTextReader>(reader);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. Turning "\n" into "\r\n" would otherwise find the
  // same line feed again and never end: in "a\nb" the match is at 1 and the next search starts at
  // 3. The text to find must not be empty.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Small line reader blocks for the length of a test, so lines cross block edges.
struct SmallBlocks {
  // Members are initialised before the constructor's body runs, so this holds the size from before
  // the change. The setting is static and would otherwise carry over into later tests.
  std::size_t saved = quorl::vcStringReader::defaultBlockSize();
  explicit SmallBlocks(std::size_t n) { quorl::vcStringReader::setDefaultBlockSize(n); }
  ~SmallBlocks() { quorl::vcStringReader::setDefaultBlockSize(saved); }
};

struct ModeCase {
  const char* name;
  std::string content;  // lines end in "\n"; the containers below rewrite them
  Params params;
  std::vector<std::string> texts;  // of the records made
  std::vector<int> outcomes;       // of every call
};

// In the outcomes, 1 is a call that made a record. 2 stands where lines were read but no record
// came of them, as with "b" after the last END or when neither text is given, and 0 is the empty
// source.
std::vector<ModeCase> modeCases() {
  // An empty line ends a paragraph and belongs to it, so the second of two empty lines becomes the
  // record "\n". With a beginning text alone, the next beginning line closes the record before it,
  // and lines ahead of the first one are dropped. With both texts, the line "B E" neither ends the
  // open block nor starts another; the block runs to the line "E", and the last "B" opens a record
  // that the end of the source closes.
  return {
      {"EndOfLine by default", "a\nb\nc", {}, {"a\n", "b\n", "c"}, {1, 1, 1}},
      {"EndOfLine without line ends", "abc\nlast", {{"KeepEndOfLine", "false"}}, {"abc", "last"}, {1, 1}},
      {"EndOfParagraph in any case",
       "a\nb\n\n\nc\n",
       {{"DelimitUsing", "endOFparagraph"}},
       {"a\nb\n\n", "\n", "c\n"},
       {1, 1, 1}},
      {"EndOfFile", "x\ny\nz", {{"DelimitUsing", "EndOfFile"}}, {"x\ny\nz"}, {1}},
      {"beginning text only",
       "x\nbegin 1\ny\nBEGIN 2\nz\n",
       {{"DelimitUsing", "DelimitText"}, {"BeginningText", "BEGIN"}},
       {"begin 1\ny\n", "BEGIN 2\nz\n"},
       {1, 1}},
      {"beginning text on the last line",
       "BEGIN 1\ny\nBEGIN 2",
       {{"DelimitUsing", "DelimitText"}, {"BeginningText", "BEGIN"}},
       {"BEGIN 1\ny\n", "BEGIN 2"},
       {1, 1}},
      {"ending text only",
       "a\nEND\nb\n",
       {{"DelimitUsing", "DelimitText"}, {"EndingText", "END"}},
       {"a\nEND\n"},
       {1, 2}},
      {"both texts",
       "skip\n<s> 1\none\n</s>\nbetween\n<s> 2\ntwo\n",
       {{"DelimitUsing", "DelimitText"}, {"BeginningText", "<s>"}, {"EndingText", "</s>"}},
       {"<s> 1\none\n</s>\n", "<s> 2\ntwo\n"},
       {1, 1}},
      {"ending line is not a beginning inside a block",
       "B\nB E\nE\nB\n",
       {{"DelimitUsing", "DelimitText"}, {"BeginningText", "B"}, {"EndingText", "E"}},
       {"B\nB E\nE\n", "B\n"},
       {1, 1}},
      {"neither text", "a\nb\n", {{"DelimitUsing", "DelimitText"}}, {}, {2}},
      {"empty source", "", {}, {}, {0}},
  };
}

TEST(TextReaderTest, ModesGroupLinesInEveryContainer) {
  TempDir dir;
  // Blocks this small can part a carriage return from its line feed: counted in threes, the fourth
  // block of "skip\r\n<s> 1\r\n" ends between the two.
  SmallBlocks blocks(3);
  for (const ModeCase& c : modeCases()) {
    SCOPED_TRACE(c.name);
    // All five sources must give the same texts and outcomes. That holds only if line ends come
    // out as "\n", the byte-order mark is dropped and packed content is unpacked before lines are
    // grouped.
    const std::vector<std::string> sources = {
        dir.write("plain.txt", c.content),
        dir.write("crlf.txt", replaceAll(c.content, "\n", "\r\n")),
        dir.write("bom.txt", "\xEF\xBB\xBF" + c.content),
        dir.writeGzip("packed.gz", c.content),
        dir.writeZip("one.zip", {{"m.txt", c.content}}),
    };
    for (const std::string& source : sources) {
      SCOPED_TRACE(source);
      // A copy for each source, so that Source is added once and the shared case stays unchanged.
      Params params = c.params;
      params.push_back({"Source", source});
      readertest::Run run = readertest::run(newReader().get(), params);
      EXPECT_EQ(run.texts("Text"), c.texts);
      EXPECT_EQ(run.outcomes(), c.outcomes);
    }
  }
}

TEST(TextReaderTest, PropertyNameDefaultsToText) {
  TempDir dir;
  std::string source = dir.write("a.txt", "x\n");
  // An empty name counts as not given and falls back to Text.
  for (const auto& [given, used] :
       std::vector<std::pair<std::string, const char*>>{{"", "Text"}, {"Line", "Line"}}) {
    SCOPED_TRACE(used);
    auto run = readertest::run(newReader().get(), {{"Source", source}, {"PutTextInProperty", given}});
    // This must stop the test on failure, because the next line indexes the first record.
    ASSERT_EQ(run.records().size(), 1u);
    EXPECT_EQ(run.records()[0]->text(used), "x\n");
  }
}

TEST(TextReaderTest, ZipMembersAreReadInTurnAndNeverJoined) {
  TempDir dir;
  // The first member has no final line end, so joined members would give the line "1b2a". The
  // byte-order mark of the second has to be dropped although it is not at the start of the
  // archive.
  std::string zip = dir.writeZip("two.zip", {{"first.txt", "1a\n1b"},
                                             {"second.txt",
                                              "\xEF\xBB\xBF"
                                              "2a\r\n2b\r\n"}});
  struct Row {
    const char* mode;
    std::vector<std::string> texts;
  };
  const Row rows[] = {
      {"EndOfLine", {"1a\n", "1b", "2a\n", "2b\n"}},
      {"EndOfFile", {"1a\n1b", "2a\n2b\n"}},
      {"EndOfParagraph", {"1a\n1b", "2a\n2b\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    auto run = readertest::run(newReader().get(),
                               {{"Source", zip}, {"DelimitUsing", row.mode}, {"SourceTag", "Filename"}});
    EXPECT_EQ(run.texts("Text"), row.texts);
    // The tag is the member's name without its extension, not the name of the zip, and it changes
    // when the reader moves on to the next member.
    EXPECT_EQ(run.records().front()->text("SourceTag"), "first");
    EXPECT_EQ(run.records().back()->text("SourceTag"), "second");
  }
}

TEST(TextReaderTest, BinaryModeHoldsEveryByte) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 3 * 1024 * 1024 + 7; ++i) big += static_cast<char>((i * 7919) & 0xFF);
  struct Row {
    const char* name;
    std::string source;
    std::vector<std::string> contents;
  };
  // An empty file still makes one record in binary mode, with no bytes in it, whereas in text mode
  // it makes none. The gzip content is built with an explicit length because its zero byte would
  // end a plain literal early.
  const Row rows[] = {
      {"several megabytes", dir.write("big.bin", big), {big}},
      {"empty file", dir.write("empty.bin", ""), {""}},
      {"gzip is decompressed",
       dir.writeGzip("g.gz", std::string("\r\n\x00\xff", 4)),
       {std::string("\r\n\x00\xff", 4)}},
      {"zip members", dir.writeZip("z.zip", {{"a", "AB"}, {"b", big}}), {"AB", big}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = readertest::run(newReader().get(), {{"Source", row.source}, {"Binary", "true"}});
    // The loop indexes records and contents side by side, so unequal counts must stop the test
    // here.
    ASSERT_EQ(run.records().size(), row.contents.size());
    for (std::size_t i = 0; i < row.contents.size(); ++i) {
      quorl::iProperty* p = run.records()[i]->record->getProperties()->findProperty(quorl::W("Text"));
      ASSERT_NE(p, nullptr);
      auto* bytes = quorl::as<quorl::ByteArrayValue>(p->getValue());
      // The value has to be a byte array; the bytes given as text would fail the cast.
      ASSERT_NE(bytes, nullptr);
      // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
      EXPECT_TRUE(std::string(bytes->getArray().begin(), bytes->getArray().end()) == row.contents[i]);
      // No SourceTag parameter was given, so the record must not carry that property.
      EXPECT_FALSE(run.records()[i]->record->getProperties()->hasProperty(quorl::W("SourceTag")));
    }
  }
}

TEST(TextReaderTest, RecordLimitCountsOnlyRecordsMade) {
  TempDir dir;
  std::string empty = dir.write("empty.txt", "");
  std::string lines = dir.write("lines.txt", "1\n2\n3\n");
  // The empty file comes first and takes a call with outcome 0. If that call counted towards
  // Maximum, just "1\n" would be read.
  auto run = readertest::run(newReader().get(), {{"Source", empty + "," + lines}, {"Maximum", "2"}});
  EXPECT_EQ(run.texts("Text"), (std::vector<std::string>{"1\n", "2\n"}));
}

TEST(TextReaderTest, FailuresCarryTheHandlerLine) {
  TempDir dir;
  std::string source = dir.write("a.txt", "x\n");
  struct Row {
    const char* name;
    Params params;
    std::vector<std::string> words;
  };
  // The first row's value differs from a valid mode by one letter and must be refused, not taken
  // for the default. The rows only put the path of "sub" together; the directory itself is made
  // below, before the loop reads it.
  const Row rows[] = {
      {"unknown DelimitUsing",
       {{"Source", source}, {"DelimitUsing", "EndOfLines"}},
       {"DelimitUsing", "EndOfLines"}},
      {"missing source", {{"Source", dir.file("absent.txt")}}, {dir.file("absent.txt"), "does not exist"}},
      {"empty directory", {{"Source", dir.path().string() + "/sub"}}, {"sub"}},
      {"corrupt zip",
       {{"Source", dir.write("bad.zip", std::string("PK\x03\x04", 4) + std::string(50, 'x'))}},
       {"bad.zip"}},
  };
  std::filesystem::create_directory(dir.path() / "sub");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      readertest::run(newReader().get(), row.params);
      ADD_FAILURE() << "no failure";
    } catch (const quorl::Exception& e) {
      std::string message = e.utf8();
      for (const std::string& w : row.words) EXPECT_NE(message.find(w), std::string::npos) << message;
      // Every row must fail with the onInitialize line in its message, so these errors are raised
      // before any record is asked for.
      EXPECT_NE(message.find("TextReader::onInitialize: Dravelin exception caught"), std::string::npos)
          << message;
    }
  }
}

TEST(TextReaderTest, CloningIsRefused) {
  auto reader = newReader();
  // The answer is null and not an exception, so a caller that needs a second reader has to test
  // for it.
  EXPECT_EQ(reader->clone(), nullptr);
}

}  // namespace

namespace {

// One value holds at most the host's maximum value size: a line, a paragraph, a block, the whole
// file or its bytes beyond it fail naming the file and the limit.
TEST(TextReaderLimitTest, AValueBeyondTheMaximumValueSizeFails) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "line of sixteen\n";  // 160 characters in all
  struct Case {
    const char* what;
    std::string text;
    Params params;
    const char* message;  // empty: no failure
  };
  const Case cases[] = {
      {"a long line", "short\n" + std::string(200, 'x') + "\n", {}, "Line 2 of '"},
      {"short lines", lines, {}, ""},
      {"a paragraph",
       lines,
       {{"DelimitUsing", "EndOfParagraph"}},
       "The text of the record that reaches line"},
      {"the whole file", lines, {{"DelimitUsing", "EndOfFile"}}, "maximum value size of 100 characters"},
      {"a block",
       "BEGIN\n" + lines + "END\n",
       {{"DelimitUsing", "DelimitText"}, {"BeginningText", "BEGIN"}, {"EndingText", "END"}},
       "maximum value size of 100 characters"},
      {"the bytes", lines, {{"Binary", "true"}}, "The content of '"},
      {"a small file's bytes", "tiny\n", {{"Binary", "true"}}, ""},
  };
  quorl::HostSettings settings;
  settings.maxValueBytes = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params params = c.params;
    const std::string path = dir.write("notes.txt", c.text);
    params.insert(params.begin(), {"Source", path});
    std::string failure;
    try {
      readertest::run(newReader().get(), params, 10000, settings);
    } catch (const quorl::Exception& e) {
      failure = e.utf8();
    }
    // An empty expected message means the run must succeed. The loop goes on from here because
    // there is then no failure text to search for the path and the limit.
    if (*c.message == 0) {
      EXPECT_EQ(failure, "");
      continue;
    }
    EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    EXPECT_NE(failure.find(path), std::string::npos) << failure;
    EXPECT_NE(failure.find("100"), std::string::npos) << failure;
  }
}

}  // namespace

namespace {

TEST(TextReaderLimitTest, TheHtmlReadersRecordTextStopsAtTheLimit) {
  TempDir dir;
  std::string page;
  for (int i = 0; i < 10; ++i) page += "<p>line of sixteen</p>\n";
  const std::string path = dir.write("page.html", page);
  quorl::HostSettings settings;
  settings.maxValueBytes = 100;
  // Each line's text is 15 characters and fits by itself. The whole page as one record comes to at
  // least 150, beyond the limit even without counting line ends.
  for (const char* mode : {"EndOfLine", "EndOfFile"}) {
    SCOPED_TRACE(mode);
    // Held by its component interface, which is all that run needs, so the HTML reader's own
    // header is not included here.
    quorl::Ptr<quorl::iComponent> reader(
        quorl::as<quorl::iComponent>(quorl::newInstance("Korvath.HTMLReader.1")));
    ASSERT_NE(reader.get(), nullptr);
    std::string failure;
    try {
      readertest::run(reader.get(), {{"Source", path}, {"DelimitUsing", mode}}, 10000, settings);
    } catch (const quorl::Exception& e) {
      failure = e.utf8();
    }
    // Made into a string first, because comparing the bare pointer with a literal would compare
    // addresses and not text.
    if (std::string(mode) == "EndOfLine") {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find("maximum value size of 100 characters"), std::string::npos) << failure;
      EXPECT_NE(failure.find(path), std::string::npos) << failure;
    }
  }
}

}  // namespace
