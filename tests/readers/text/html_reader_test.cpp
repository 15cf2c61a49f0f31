// The HTML reader: markup stripping, the delimit modes with one value per line, the shared HTML
// table files, and parameter errors.

#include "readers/text/html_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "quorl/exception.h"
#include "quorl/util.h"
#include "reader_run.h"
#include "tests/support/test_data.h"

namespace {

using iotest::TempDir;
using readertest::Params;

// Makes the reader by its registered name, so the tests also cover that lookup and the cast to
// CHTMLReader. Callers write newReader().get() inside the call to readertest::run: the temporary
// Ptr lives until that full expression ends, which covers the whole run. With a new reader for
// each run, no parameter carries over from one row to the next.
quorl::Ptr<CHTMLReader> newReader() {
  CHTMLReader* reader = quorl::as<CHTMLReader>(quorl::newInstance("Korvath.HTMLReader.1"));
  EXPECT_NE(reader, nullptr);
  return quorl::Ptr<CHTMLReader>(reader);
}

// The values of every record made, record by record.
std::vector<std::vector<std::string>> valuesPerRecord(const readertest::Run& run, const char* name = "Line") {
  std::vector<std::vector<std::string>> out;
  for (const readertest::Call* c : run.records()) out.push_back(c->values(name));
  return out;
}

TEST(HtmlReaderTest, StripsMarkupLineByLine) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  // In a table, each cell end and each row end writes a separator, so two cells a and b give
  // "a,b,,". Formatting tags count as separators there too: in ",c,,," the first comma is <b>, and
  // the three after c are </b>, </td> and </tr>. Outside a table the same tags vanish without a
  // trace, as in "outside". A source line that holds nothing but markup still yields an empty
  // value, so the values stay in step with the source lines.
  const Row rows[] = {
      {"table row becomes comma-separated", "<table><tr><td>a</td><td>b</td></tr>", {"a,b,,"}},
      {"bold outside a table", "a <b>bold</b> word", {"a bold word"}},
      {"a < followed by a blank is text", "1 < 2 and <i>x</i>", {"1 < 2 and x"}},
      {"tag across two lines", "before<a\nhref=\"x\">after", {"before", "after"}},
      {"tag across three lines", "x<span\nclass=a\nid=b>y", {"x", "", "y"}},
      {"formatting in a cell becomes a separator",
       "<table>\n<tr><td><b>c</b></td></tr>\n</table>\nout<b>side</b>",
       {"", ",c,,,", "", "outside"}},
      {"no markup", "plain, text", {"plain, text"}},
      {"character references in the text",
       "<h1>Assay summary &amp; results</h1>\n&lt;b&gt; &#233;&#x20AC;",
       {"Assay summary & results", "<b> \u00e9\u20ac"}},
      {"references inside a tag go with it", "<a title=\"&amp;\">x&nbsp;y</a>", {"x\u00a0y"}},
      {"no markup, still decoded", "a &amp b &unknown; c", {"a & b &unknown; c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // EndOfFile gathers the whole source into one record, which lets a row list all its lines as
    // the values of a single property. The conversion is spelled "stripHTML" here and "StripHTML"
    // further down; both spellings have to work.
    auto run = readertest::run(newReader().get(), {{"Source", dir.write("s.html", row.content)},
                                                   {"Conversion", "stripHTML"},
                                                   {"PutTextInProperty", "Line"},
                                                   {"DelimitUsing", "EndOfFile"}});
    // ASSERT rather than EXPECT, because the next line indexes the first record.
    ASSERT_EQ(run.records().size(), 1u);
    EXPECT_EQ(run.records()[0]->values("Line"), row.lines);
  }
}

TEST(HtmlReaderTest, ModesAddOneValuePerLine) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string content;
    Params params;
    std::vector<std::vector<std::string>> records;
  };
  // The line that matches EndingText closes its record and stays in it as the last value; lines
  // left at the end of the file still form a record. With BeginningText, lines before the first
  // match are dropped ("x"), case is ignored ("beg 1" matches BEG), and the next match starts a
  // new record. EndOfParagraph keeps the blank line as an empty value. A newline at the end of the
  // file adds no further value.
  const Row rows[] = {
      {"EndOfLine is the initial mode", "a\r\nb\nc", {}, {{"a"}, {"b"}, {"c"}}},
      {"ending text only",
       "a\nEND\nb\nc",
       {{"DelimitUsing", "DelimitText"}, {"EndingText", "END"}},
       {{"a", "END"}, {"b", "c"}}},
      {"beginning text only",
       "x\nbeg 1\ny\nBEG 2\n",
       {{"DelimitUsing", "DelimitText"}, {"BeginningText", "BEG"}},
       {{"beg 1", "y"}, {"BEG 2"}}},
      {"EndOfParagraph", "a\nb\n\nc\n", {{"DelimitUsing", "EndOfParagraph"}}, {{"a", "b", ""}, {"c"}}},
      {"markup kept without Conversion", "<b>x</b>", {{"Conversion", "None"}}, {{"<b>x</b>"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Params params = row.params;
    params.push_back({"Source", dir.write("m.txt", row.content)});
    params.push_back({"PutTextInProperty", "Line"});
    auto run = readertest::run(newReader().get(), params);
    EXPECT_EQ(valuesPerRecord(run), row.records);
  }
}

TEST(HtmlReaderTest, ZipGzipAndBomSources) {
  TempDir dir;
  std::string text = "<p>one</p>\r\ntwo\n";
  // No DelimitUsing is given, so every line is its own record. The byte order mark must not show
  // up in the first value, and the entries of a zip follow one another as if they were one source.
  const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> rows = {
      {dir.writeGzip("a.gz", text), {{"one"}, {"two"}}},
      {dir.write("bom.html", "\xEF\xBB\xBF" + text), {{"one"}, {"two"}}},
      {dir.writeZip("z.zip", {{"1.html", text}, {"2.html", "<i>three</i>"}}), {{"one"}, {"two"}, {"three"}}},
  };
  for (const auto& [source, records] : rows) {
    SCOPED_TRACE(source);
    auto run = readertest::run(
        newReader().get(), {{"Source", source}, {"Conversion", "StripHTML"}, {"PutTextInProperty", "Line"}});
    EXPECT_EQ(valuesPerRecord(run), records);
  }
}

// The table rows of a stripped file: lines that hold a separator, without blanks around them and
// without the two separators the last cell end and the row end leave.
std::vector<std::string> tableRows(const std::string& path) {
  auto run = readertest::run(newReader().get(), {{"Source", path},
                                                 {"Conversion", "StripHTML"},
                                                 {"DelimitUsing", "EndOfFile"},
                                                 {"PutTextInProperty", "Line"}});
  std::vector<std::string> rows;
  for (const std::string& line : run.records().at(0)->values("Line")) {
    std::string row = iotest::narrow(quorl::util::trimBlanks(iotest::wide(line)));
    // Only a line ending in both separators counts, so text with an ordinary comma is passed over,
    // as is a row whose last cell end and row end stand on different source lines. "K-101,0.25,,"
    // becomes "K-101,0.25". The size test comes first because size() - 2 would wrap around on a
    // shorter line.
    if (row.size() >= 2 && row.compare(row.size() - 2, 2, ",,") == 0)
      rows.push_back(row.substr(0, row.size() - 2));
  }
  return rows;
}

std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // std::getline splits at the newline only, so a file with CRLF endings can leave a '\r' that
    // would spoil the comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(HtmlReaderTest, TableRowsBecomeCommaSeparatedLines) {
  EXPECT_EQ(tableRows(testsupport::testData("html/assay_table.html").string()),
            (std::vector<std::string>{"Compound,IC50 (\xC2\xB5M)", "K-101,0.25", "K-102 and salt,under 0.01",
                                      "K-103,17 \xE2\x82\xAC"}));
}

TEST(HtmlReaderTest, SharedHtmlTablesBecomeCommaSeparatedLines) {
  const std::string html = testsupport::sharedTestData("html/htmltab").string() + "/";
  SKIP_WITHOUT_FOLDER(html);
  // The literals are split after \xAC, \xA5 and \xA3 because a hex escape takes in every hex digit
  // that follows, and the 3 would become part of it. Commas inside a cell are written as they are,
  // without quotes.
  EXPECT_EQ(tableRows(html + "basic.html"), (std::vector<std::string>{"Col A,Col B", "1,2", "3,4", "5,6",
                                                                      "$3.142,\xE2\x82\xAC"
                                                                      "3,142",
                                                                      "\xC2\xA5"
                                                                      "3,142,\xC2\xA3"
                                                                      "3.142"}));
  // The first table of three.html is plain; its rows come first.
  std::vector<std::string> rows = tableRows(html + "three.html");
  std::vector<std::string> expected = fileLines(html + "three_table1.csv");
  // Guards the iterator arithmetic below, which must not run past the end of rows.
  ASSERT_GE(rows.size(), expected.size());
  EXPECT_EQ(
      std::vector<std::string>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(expected.size())),
      expected);
}

// Cells whose markup spans several source lines come out a line at a time (the reader works line
// by line), and spans are not repeated into the cells they cover; every cell's text is still
// there, in order.
TEST(HtmlReaderTest, MultiLineTableCellsKeepTheirTexts) {
  const std::string dir = testsupport::sharedTestData("html/wiki-table-scrape").string() + "/";
  SKIP_WITHOUT_FOLDER(dir);
  // Turns each run of blanks into one space and drops leading ones; a single trailing space can
  // remain.
  auto collapse = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      if (blank && (out.empty() || out.back() == ' ')) continue;
      out += blank ? ' ' : c;
    }
    return out;
  };
  // Texts of the quoted fields of the expected file, in order.
  auto expectedCells = [](const std::string& path) {
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] != '"') continue;
      std::string cell;
      for (++i; i < all.size(); ++i) {
        // A doubled quote inside a field stands for one quote, so "a ""b""" reads as a "b". Both
        // loops share i, which stops on the closing quote; the outer ++i then steps past it.
        if (all[i] == '"' && i + 1 < all.size() && all[i + 1] == '"') {
          cell += '"';
          ++i;
          continue;
        }
        if (all[i] == '"') break;
        cell += all[i];
      }
      // An empty cell would be found at any position and prove nothing.
      if (!cell.empty()) cells.push_back(cell);
    }
    return cells;
  };
  // "linebreaks" is left out: its expected cells turn <br /> into a blank, which the reader's table
  // rule writes as a cell separator.
  for (const char* name : {"colspan", "rowspan"}) {
    SCOPED_TRACE(name);
    auto run = readertest::run(newReader().get(), {{"Source", dir + name + ".input.html"},
                                                   {"Conversion", "StripHTML"},
                                                   {"DelimitUsing", "EndOfFile"},
                                                   {"PutTextInProperty", "Line"}});
    std::string text;
    for (const std::string& line : run.records().at(0)->values("Line")) text += collapse(line) + " ";
    // Joining lines can put several spaces together, for instance around an empty line, so the
    // joined text is collapsed once more.
    text = collapse(text);
    std::size_t at = 0;
    for (const std::string& cell : expectedCells(dir + name + ".output.csv")) {
      std::size_t found = text.find(collapse(cell), at);
      if (found == std::string::npos) found = text.find(collapse(cell));  // a span's repeated copy
      EXPECT_NE(found, std::string::npos) << cell;
      // The position never moves back. With the text "A B C" and the cells A, B, A, C, the second
      // A is found at 0 by the search from the start, at stays 2, and C is still looked for after
      // B.
      if (found != std::string::npos) at = std::max(at, found);
    }
  }
}

TEST(HtmlReaderTest, UnknownParameterTextsFailNamingTheParameter) {
  TempDir dir;
  // The source itself is readable, so the parameter under test is the only thing that differs from
  // a valid run.
  std::string source = dir.write("a.html", "x\n");
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"DelimitUsing", "EndOfText"}, {"Conversion", "Strip"}}) {
    SCOPED_TRACE(name);
    try {
      readertest::run(newReader().get(), {{"Source", source}, {name, text}});
      ADD_FAILURE() << "no failure";
    } catch (const quorl::Exception& e) {
      // The message has to carry the parameter's name, the rejected text and the method that
      // reported it.
      EXPECT_NE(e.utf8().find(name), std::string::npos) << e.utf8();
      EXPECT_NE(e.utf8().find(text), std::string::npos) << e.utf8();
      EXPECT_NE(e.utf8().find("HTMLReader::onInitialize: Dravelin exception caught"), std::string::npos)
          << e.utf8();
    }
  }
}

}  // namespace
