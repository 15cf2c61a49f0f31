// Input that used to give a wrong or empty result without a word, run as a user runs it: each
// case says what is wrong on stderr (a warning, exit 0, records as before) or fails naming it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "runner_support.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Packs bytes as one complete gzip member, so two results joined together make a valid file of two
// members.
std::string gzipped(const std::string& bytes) {
  // The single deflate call below must find room for everything. The 64 spare bytes cover the gzip
  // header and trailer, which are larger than the zlib wrapping that compressBound allows for.
  std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
  z_stream zs{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip wrapper instead of its own.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts the buffer to the bytes really written; leftover zeros would look like garbage after the
  // member, which is a case of its own below.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string nestedTables(int depth) {
  std::string page = "<html><body>\n";
  for (int i = 0; i < depth; ++i) page += "<table><tr><td>\n";
  page += "deep\n";
  for (int i = 0; i < depth; ++i) page += "</td></tr></table>\n";
  return page + "</body></html>\n";
}

// A zip archive holding one stored member, as an office document's package starts.
std::string storedZip(const std::string& name, const std::string& content) {
  // Zip numbers are little-endian: u16(0x0102) gives the bytes 02 01, and u32 writes its low half
  // first.
  const auto u16 = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8 & 0xff)}; };
  const auto u32 = [&](unsigned long v) { return u16(v & 0xffff) + u16(v >> 16 & 0xffff); };
  // The checksum is taken over the content as it stands, since the member is stored and not
  // compressed. For the same reason both size fields hold content.size().
  const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size());
  // The local header is 30 fixed bytes and then the name. Its checksum, sizes and name length are
  // repeated in the central entry, so a change to one must be made in both.
  const std::string local = "PK\3\4" + u16(10) + u16(0) + u16(0) + u16(0) + u16(0) + u32(crc) +
                            u32(content.size()) + u32(content.size()) + u16(name.size()) + u16(0) + name;
  const std::string central = "PK\1\2" + u16(20) + u16(10) + u16(0) + u16(0) + u16(0) + u16(0) + u32(crc) +
                              u32(content.size()) + u32(content.size()) + u16(name.size()) + u16(0) + u16(0) +
                              u16(0) + u16(0) + u32(0) + u32(0) + name;
  // The end record needs the offset at which the central directory starts. For "a.csv" with the 8
  // bytes "a,b\n1,2\n" the local header takes 30 + 5 = 35 bytes, so the directory starts at 43.
  const std::size_t centralAt = local.size() + content.size();
  return local + content + central + "PK\5\6" + u16(0) + u16(0) + u16(1) + u16(1) + u32(central.size()) +
         u32(centralAt) + u16(0);
}

// One run of the runner and what it must give. An empty errHas is a check too: it demands that
// stderr holds no warning.
struct Case {
  const char* what;
  const char* file;     // written into the test's folder
  std::string content;  // the file's bytes
  const char* args;     // after the runner; FILE stands for the file's path
  int exitCode;
  std::vector<std::string> errHas;  // on stderr
  const char* outHas;               // on stdout ("" for nothing to check)
};

TEST(RunnerDoubtfulInput, EachCaseSaysWhatIsWrong) {
  const std::string csv = "a,b,c\n1,2,3\n4,5,6,7\n8,9,10\n";
  const std::string records = "<root><record><x>1</x></record><record><x>2</x></record><other/></root>\n";
  // Several doubtful inputs have a plain counterpart that must stay silent, so a warning given too
  // freely fails as well. The cases x.txt and x.xml hold the same bytes, and only the extension
  // decides whether the warning comes. The files w.csv and s.csv are also alike: --strict turns
  // the warning with exit 0 into a failure with exit 1.
  const Case cases[] = {
      {"gzip followed by garbage",
       "g.csv.gz",
       gzipped("a,b\n1,2\n") + "GARBAGE!",
       "run Korvath.DelimitedReader.1 Source=FILE HasColumnNames=true",
       0,
       {"warning: gzip source", "trailing garbage ignored"},
       "\"b\":\"2\""},
      {"concatenated gzip members",
       "m.csv.gz",
       gzipped("a,b\n1,2\n") + gzipped("3,4\n"),
       "run Korvath.DelimitedReader.1 Source=FILE HasColumnNames=true",
       0,
       {},
       "\"b\":\"4\""},
      {"a misspelled repeat tag",
       "r.xml",
       records,
       "run Korvath.XMLReader.1 Source=FILE 'XML Repeat Tag=recrod'",
       0,
       {"'recrod' (XML Repeat Tag)", "no records", "nearest to it: record"},
       ""},
      {"a repeat tag that is there",
       "t.xml",
       records,
       "run Korvath.XMLReader.1 Source=FILE 'XML Repeat Tag=record'",
       0,
       {},
       "\"x\":\"2\""},
      {"a row wider than its header",
       "w.csv",
       csv,
       "run Korvath.DelimitedReader.1 Source=FILE HasColumnNames=true",
       0,
       {"line 3 of", "4 values, more than the 3 columns its header names", "Column4", "4,5,6,7"},
       "\"Column4\":\"7\""},
      {"a row wider than its header, strict",
       "s.csv",
       csv,
       "run Korvath.DelimitedReader.1 Source=FILE HasColumnNames=true --strict",
       1,
       {"Line 3 has 4 values, more than the 3 columns its header names: 4,5,6,7"},
       ""},
      {"rows as wide as the header",
       "e.csv",
       "a,b\n1,2\n3,4\n",
       "run Korvath.DelimitedReader.1 Source=FILE HasColumnNames=true --strict",
       0,
       {},
       "\"b\":\"4\""},
      {"XML read as delimited text",
       "x.csv",
       "<?xml version=\"1.0\"?>\n<a>1</a>\n",
       "run Korvath.DelimitedReader.1 Source=FILE",
       0,
       {"looks like XML, not delimited text", "the XML reader"},
       ""},
      {"a workbook read as delimited text",
       "b.csv",
       std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + "rest",
       "run Korvath.DelimitedReader.1 Source=FILE",
       1,
       {"Found binary character", "looks like a compound file", "the XLS reader"},
       ""},
      {"a gzip-compressed zip read as delimited text",
       "z.csv",
       gzipped(storedZip("a.csv", "a,b\n1,2\n")),
       "run Korvath.DelimitedReader.1 Source=FILE",
       1,
       {"Found binary character", "looks like a zip archive"},
       ""},
      {"an XLSX package read as delimited text",
       "p.csv",
       storedZip("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>\n"),
       "run Korvath.DelimitedReader.1 Source=FILE",
       0,
       {"looks like an XLSX workbook", "the XLS reader"},
       ""},
      {"XML read as plain text",
       "x.txt",
       "<?xml version=\"1.0\"?>\n<a>1</a>\n",
       "run Korvath.TextReader.1 Source=FILE",
       0,
       {"looks like XML, not plain text", "the XML reader"},
       "<a>1</a>"},
      {"XML under its own name read as plain text",
       "x.xml",
       "<?xml version=\"1.0\"?>\n<a>1</a>\n",
       "run Korvath.TextReader.1 Source=FILE",
       0,
       {},
       "<a>1</a>"},
      {"gzip-compressed XML read as plain text",
       "x.txt.gz",
       gzipped("<?xml version=\"1.0\"?>\n<a>1</a>\n"),
       "run Korvath.TextReader.1 Source=FILE",
       0,
       {"looks like XML"},
       "<a>1</a>"},
      {"a workbook read as plain text",
       "b.txt",
       std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + "rest\n",
       "run Korvath.TextReader.1 Source=FILE",
       0,
       {"looks like a compound file", "the XLS reader"},
       ""},
      {"a workbook read as bytes",
       "c.txt",
       std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + "rest\n",
       "run Korvath.TextReader.1 Source=FILE Binary=true",
       0,
       {},
       ""},
      {"HTML tables nested too deep",
       "deep.html",
       nestedTables(1001),
       "run Korvath.HTMLReader.1 Source=FILE",
       1,
       {"HTML tables nested deeper than the limit of 1000", "at line 1002"},
       ""},
      {"HTML tables nested to the limit",
       "limit.html",
       nestedTables(1000),
       "run Korvath.HTMLReader.1 Source=FILE",
       0,
       {},
       "deep"},
  };
  // The cases share one folder, so each needs a file name of its own to leave the others' input as
  // it was.
  const testsupport::TempFolder folder("doubtful");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.write(c.file, c.content);
    std::string args = c.args;
    // Only the first FILE is replaced, and args must contain one: without it find answers npos and
    // replace throws. The quotes keep the path one word for the shell.
    args.replace(args.find("FILE"), 4, "'" + path + "'");
    const RunResult r = runDravelin(args);
    // On a wrong exit code the runner's stderr is printed, which usually tells the reason.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& part : c.errHas) EXPECT_THAT(r.err, HasSubstr(part));
    if (c.errHas.empty()) EXPECT_THAT(r.err, Not(HasSubstr("warning"))) << r.err;
    // An empty outHas is found in any output, so such a case checks nothing on stdout.
    EXPECT_THAT(r.out, HasSubstr(c.outHas));
  }
}

}  // namespace
