// The host's maximum value size in the delimited reader: a line or a quoted value running on past
// it fails naming the file, the line and the limit, after the records before it; a gzip bomb ends
// at the limit; line type declarations cost nothing by their count.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "reader_harness.h"

namespace {

using namespace delimited_test;
using testing::HasSubstr;

quorl::Ptr<quorl::CContext> limitedContext(std::size_t maxValueBytes) {
  auto ctx = quorl::CContext::newInstance();
  quorl::HostSettings settings;
  settings.maxValueBytes = maxValueBytes;
  ctx->setHostSettings(settings);
  return ctx;
}

// Reads until the end or a failure, keeping the records made before it.
struct Outcome {
  int records = 0;
  std::string failure;
};

Outcome readUntilFailure(const Params& params, quorl::Ptr<quorl::CContext> ctx) {
  Outcome out;
  auto reader = newReader();
  ctx->setParameters(makeParams(params).get());
  try {
    quorl::ComponentState state = reader->onInitialize(ctx.get());
    while (state == quorl::kStateMore) {
      auto record = quorl::CDataRecord::newInstance();
      state = reader->onProcess(ctx.get(), record.get());
      if (state == quorl::kStateMore && record->getOutcome() == 1) ++out.records;
    }
    reader->onFinalize(ctx.get());
  } catch (const quorl::Exception& e) {
    out.failure = e.utf8();
  }
  return out;
}

std::string shortLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + ",v\n";
  return text;
}

TEST(DelimitedValueLimitTest, ALineOrValueBeyondTheLimitFailsNamingFileLineAndLimit) {
  ScratchDir dir;
  const std::string longLine = std::string(100, 'x') + "\n";
  struct Case {
    const char* what;
    std::string text;
    int records;          // made before the failure
    const char* message;  // empty: no failure
  };
  const Case cases[] = {
      {"a long line among the first, checked at opening", "a,b\n1,2\n" + longLine, 0, "Line 3 of '"},
      {"a long line later on", "a,b\n" + shortLines(150) + longLine + "1,2\n", 150, "Line 152 of '"},
      {"a long last line without a line feed", "a,b\n" + shortLines(150) + std::string(100, 'y'), 150,
       "Line 152 of '"},
      {"a line of the limit exactly", "a,b\n" + std::string(64, 'z') + "\n", 1, ""},
      {"a quoted value running on over lines",
       "a,b\n" + shortLines(120) + "1,\"" + std::string(40, 'q') + "\n" + std::string(40, 'q') + "\"\n", 120,
       "The quoted value that opens in line 122 runs on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("input.csv", c.text);
    Outcome out = readUntilFailure({{"Source", path}, {"HasColumnNames", "true"}, {"Delimiter", ","}},
                                   limitedContext(64));
    EXPECT_EQ(out.records, c.records);
    if (*c.message == 0) {
      EXPECT_EQ(out.failure, "");
      continue;
    }
    EXPECT_THAT(out.failure, HasSubstr(c.message));
    EXPECT_THAT(out.failure, HasSubstr("input.csv"));
    EXPECT_THAT(out.failure, HasSubstr("64"));
  }
}

// Members of a megabyte of zeros each: a small file that decompresses to gigabytes, one line long.
std::string writeZeroBomb(const ScratchDir& dir, int megabytes) {
  std::string zeros(1 << 20, '\0');
  std::string member(compressBound(zeros.size()) + 64, '\0');
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
  zs.avail_in = static_cast<uInt>(zeros.size());
  zs.next_out = reinterpret_cast<Bytef*>(member.data());
  zs.avail_out = static_cast<uInt>(member.size());
  deflate(&zs, Z_FINISH);
  member.resize(zs.total_out);
  deflateEnd(&zs);
  const std::string path = dir.path("bomb.csv.gz");
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < megabytes; ++i) out << member;
  return path;
}

TEST(DelimitedValueLimitTest, AGzipBombEndsAtTheLimit) {
  ScratchDir dir;
  const std::string path = writeZeroBomb(dir, 2048);  // 2 GB of zeros in about 2 MB
  Outcome out = readUntilFailure({{"Source", path}}, quorl::CContext::newInstance());
  EXPECT_THAT(out.failure, HasSubstr("Line 1 of '" + path + "'"));
  EXPECT_THAT(out.failure, HasSubstr("maximum value size of 67108864 bytes"));
}

TEST(DelimitedValueLimitTest, LineTypeDeclarationsCostNothingByTheirCount) {
  ScratchDir dir;
  const std::string path = dir.write("t.csv", "title\nnames\n1\n2\n");
  struct Case {
    Params params;
    std::vector<std::string> firstValues;
  };
  const Case cases[] = {
      {{{"TitleLines", "2000000000"}}, {}},
      {{{"CommentLines", "1-2000000000"}, {"HasColumnNames", "true"}}, {}},
      {{{"CommentLines", "1"}, {"HasColumnNames", "true"}}, {"1", "2"}},
      {{{"TitleLines", "1"}, {"CommentLines", "3"}, {"HasColumnNames", "true"}}, {"2"}},
  };
  for (const Case& c : cases) {
    Params params = c.params;
    params.insert(params.begin(), {"Source", path});
    ReaderRun run = runReader(params);
    std::vector<std::string> values;
    for (const Record& r : run.passed()) values.push_back(r.cells.begin()->second.values.at(0));
    EXPECT_EQ(values, c.firstValues);
  }
}

// A value longer than the line reader keeps between lines is taken over from the line, not copied:
// it comes out exactly as written however the line was read (sampled by the syntax check and the
// sniffer, taken and pushed back; read once with a given delimiter; in quotes, resolved in place;
// beside another value, where it is copied), and the short line after it reads as written too.
TEST(DelimitedValueLimitTest, ALongValueComesOutExactWhicheverWayItIsRead) {
  ScratchDir dir;
  // Over a million UTF-16 units, with characters of every UTF-8 length (surrogate pairs too).
  const std::string piece = "abc\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
  std::string value;
  while (value.size() < (3u << 20)) value += piece;
  const std::string single = dir.write("single.csv", "name\n" + value + "\nshort\n");
  const std::string pair = dir.write("pair.csv", "id,name\n1," + value + "\n2,short\n");
  // Quoted, with doubled quotes inside: at its start, its end and about every million bytes.
  const std::size_t step = piece.size() * 80000;
  std::string quoted, written = "\"";
  for (std::size_t i = 0; i < value.size(); i += step) {
    quoted += '"' + value.substr(i, step);
    written += "\"\"" + value.substr(i, step);
  }
  quoted += '"';
  written += "\"\"\"";
  const std::string inQuotes = dir.write("quoted.csv", "name\n" + written + "\nshort\n");

  struct Case {
    const char* what;
    Params params;
    const std::string* expected = nullptr;  // the value itself when null
  };
  const Case cases[] = {
      {"sampled first", {{"Source", single}, {"HasColumnNames", "true"}}},
      {"read once",
       {{"Source", single}, {"HasColumnNames", "true"}, {"Delimiter", ","}, {"CheckSyntax", "false"}}},
      {"beside another value", {{"Source", pair}, {"HasColumnNames", "true"}}},
      {"in quotes", {{"Source", inQuotes}, {"HasColumnNames", "true"}}, &quoted},
      {"in quotes, read once",
       {{"Source", inQuotes}, {"HasColumnNames", "true"}, {"Delimiter", ","}, {"CheckSyntax", "false"}},
       &quoted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderRun run = runReader(c.params);
    ASSERT_EQ(run.passed().size(), 2u);
    EXPECT_TRUE(run.passed()[0].text("name") == (c.expected ? *c.expected : value))
        << "the long value differs";
    EXPECT_EQ(run.passed()[1].text("name"), "short");
  }
}

}  // namespace
