// The HTML reader's Tables form: cells read through the HTML5 parser, header names, spans, the
// choice of tables, sources of several documents, and errors that name the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorl/exception.h"
#include "reader_run.h"
#include "readers/text/html_reader.h"
#include "tests/support/test_data.h"

namespace {

using iotest::TempDir;
using readertest::Params;

// Each call makes a reader of its own, so no case inherits parameters or a position from an
// earlier one.
quorl::Ptr<CHTMLReader> newReader() {
  return quorl::Ptr<CHTMLReader>(quorl::as<CHTMLReader>(quorl::newInstance("Korvath.HTMLReader.1")));
}

// Each record as "name=value|name=value", its properties in order.
std::vector<std::string> records(const readertest::Run& run) {
  // Just the calls with outcome 1 are turned into lines. Properties are written in the order the
  // collection holds them, so the comparisons check column order as well as names and values.
  std::vector<std::string> out;
  for (const readertest::Call* c : run.records()) {
    std::string line;
    quorl::iPropertyCollection* props = c->record->getProperties();
    for (std::size_t i = 0; i < props->getCount(); ++i) {
      quorl::iProperty* p = props->getPropertyAt(i);
      if (!line.empty()) line += '|';
      // Every property must hold a value here. A cell that is empty or padded out is expected as
      // an empty string, which shows as "T=".
      line += iotest::narrow(p->getName()) + "=" + iotest::narrow(p->getValue()->getString());
    }
    out.push_back(line);
  }
  return out;
}

// The parameters are taken by value, so adding Source and Tables leaves the caller's row as it
// was.
readertest::Run readTables(const std::string& source, Params params = {}) {
  params.push_back({"Source", source});
  params.push_back({"Tables", "true"});
  // The temporary Ptr keeps the reader alive until run returns. The records outlast it, since each
  // Call in the Run holds its own Ptr.
  return readertest::run(newReader().get(), params);
}

TEST(HtmlTablesTest, CellsAsTheParserReadsThem) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string html;
    std::vector<std::string> records;
  };
  // SourceTable counts the document's tables from 1, including those that give no record: the
  // empty and the hidden table take 1 and 2, so the visible one is 3. In the span case, "3.4"
  // counts as 3 and makes three columns, while 0 and -1 count as 1. A row span of 3 with one row
  // left still makes a third record, its value moved to the first column. Two header rows join as
  // P_x, a repeat gets ".1", and a generated Column2 gives way to a header cell that really has
  // that name.
  const Row rows[] = {
      // The line form runs these cells together or splits them; the parser closes them.
      {"omitted end tags",
       "<table><thead><tr><th>A<th>B<tbody><tr><td>ABC<td>DEF<tr><td>GHI<td>JKL</table>",
       {"A=ABC|B=DEF|SourceTable=1", "A=GHI|B=JKL|SourceTable=1"}},
      {"bold text, a comment and commas inside cells",
       "<table><tr><th>N</th><th>V</th></tr><tr><td><strong>Eggs</strong> 3</td><td>5,000<!-- -->, "
       "6</td></tr>"
       "<tr><td>a<!-- x, y -->b</td><td>&lt;&amp;&gt;</td></tr></table>",
       {"N=Eggs 3|V=5,000, 6|SourceTable=1", "N=ab|V=<&>|SourceTable=1"}},
      {"line breaks and blanks",
       "<table><tr><th>a<br>b</th></tr><tr><td> x \n\n  y </td></tr><tr><td>p\n q</td></tr>"
       "<tr><td>tab\tone</td></tr></table>",
       // A line break then one blank leaves two spaces, as pandas.read_html leaves them.
       {"a b=x y|SourceTable=1", "a b=p  q|SourceTable=1", "a b=tab\tone|SourceTable=1"}},
      {"row and column spans, a row span past the last row",
       "<table><tr><th>Y</th><th>T</th><th>N</th></tr>"
       "<tr><td rowspan=2>1925</td><td>a</td><td rowspan=3>note</td></tr><tr><td "
       "colspan=1>b</td></tr></table>",
       {"Y=1925|T=a|N=note|SourceTable=1", "Y=1925|T=b|N=note|SourceTable=1", "Y=note|T=|N=|SourceTable=1"}},
      // A row span carried into a shorter row follows that row's cells, as pandas.read_html places it.
      {"span values by the HTML rules",
       "<table><tr><td colspan=\"3.4\">w</td></tr><tr><td colspan=0>z</td><td colspan=-1>m</td>"
       "<td rowspan=\" 2x\">r</td></tr><tr><td>s</td></tr></table>",
       {"Column1=w|Column2=w|Column3=w|SourceTable=1", "Column1=z|Column2=m|Column3=r|SourceTable=1",
        "Column1=s|Column2=r|Column3=|SourceTable=1"}},
      {"a footer comes after the body",
       "<table><thead><tr><th>F</th></tr></thead><tfoot><tr><td>total</td></tr></tfoot><tr><td>1</td></tr></"
       "table>",
       {"F=1|SourceTable=1", "F=total|SourceTable=1"}},
      {"a nested table is a table of its own, its text also in the outer cell",
       "<table><tr><th>Out</th></tr><tr><td>o<table><tbody><tr><th>In</th></tr><tr><td>i</td></tr></tbody>"
       "</table></td></tr></table>",
       {"Out=oIni|SourceTable=1", "In=i|SourceTable=2"}},
      {"names: repeated, empty, two header rows, the table number's own name",
       "<table><thead><tr><th rowspan=2>K</th><th colspan=2>P</th><th rowspan=2>SourceTable</th></tr>"
       "<tr><th>x</th><th>x</th></tr></thead><tr><td>1<td>2<td>3<td>4</table>"
       "<table><tr><th>A</th><th></th><th>A</th><th>Column2</th></tr><tr><td>1<td>2<td>3<td>4</table>",
       {"K=1|P_x=2|P_x.1=3|SourceTable.1=4|SourceTable=1", "A=1|Column2.1=2|A.1=3|Column2=4|SourceTable=2"}},
      {"hidden parts and tables are left out, empty tables give nothing",
       "<table></table><table style=\"display: none\"><tr><td>h</td></tr></table>"
       "<table><tr><td>v<span style=\"display:none\">h</span></td><td></td></tr></table>",
       {"Column1=v|Column2=|SourceTable=3"}},
      {"rows outside a table and stray text are not cells",
       "<p>before</p><table>stray<tr><td>c</td></tr></table><tr><td>after</td></tr>",
       {"Column1=c|SourceTable=1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each case overwrites the same t.html, which works because the read has finished before the
    // next write.
    EXPECT_EQ(records(readTables(dir.write("t.html", row.html))), row.records);
  }
}

TEST(HtmlTablesTest, TableNumberAndTableMatchChoose) {
  TempDir dir;
  // A table is numbered where it opens, so the outer third table comes before the one nested in
  // it, which is the fourth. Each of the four gives exactly one record, so the SourceTable values
  // list the chosen tables without repeats.
  std::string source =
      dir.write("three.html",
                "<table><tr><th>A</th></tr><tr><td>one</td></tr></table>"
                "<table><tr><th>B</th></tr><tr><td>two words\n here</td></tr></table>"
                "<table><tr><th>C</th></tr><tr><td>x<table><tr><td>two</td></tr></table></td></tr>"
                "</table>");
  struct Row {
    Params params;
    std::vector<std::string> tables;
  };
  // TableMatch finds "words here" although a line break and a blank part the words in the source.
  // With both parameters, TableNumber counts among the matching tables and not in the whole
  // document: "two" matches tables 2, 3 and 4, so number 3 picks table 4. SourceTable still
  // reports the place in the document.
  const Row rows[] = {
      {{}, {"1", "2", "3", "4"}},
      {{{"TableNumber", "2"}}, {"2"}},
      // The outer table holds the nested table's text too.
      {{{"TableMatch", "two"}}, {"2", "3", "4"}},
      {{{"TableMatch", "words here"}}, {"2"}},
      {{{"TableMatch", "two"}, {"TableNumber", "3"}}, {"4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.params));
    EXPECT_EQ(readTables(source, row.params).texts("SourceTable"), row.tables);
  }
}

TEST(HtmlTablesTest, ChoicesThatFindNothingFailNamingTheFile) {
  TempDir dir;
  std::string source = dir.write("page.html", "<table><tr><td>a</td></tr></table>");
  struct Row {
    Params params;
    std::vector<std::string> inMessage;
  };
  // TableMatch "a" does find the one table, so the third row fails on the number alone, yet its
  // message must still quote the text. The last row asks for the parameter and its value but not
  // for the file name.
  const Row rows[] = {
      {{{"TableMatch", "no such"}}, {"page.html", "'no such'", "TableMatch"}},
      {{{"TableNumber", "2"}}, {"page.html", "has 1 table;", "TableNumber"}},
      {{{"TableMatch", "a"}, {"TableNumber", "3"}}, {"page.html", "'a'", "TableNumber"}},
      {{{"TableNumber", "0"}}, {"TableNumber", "'0'"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.params));
    try {
      readTables(source, row.params);
      // Reached just when the read returns normally. Without it, a choice that wrongly succeeded
      // would pass unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const quorl::Exception& e) {
      for (const std::string& part : row.inMessage)
        EXPECT_NE(e.utf8().find(part), std::string::npos) << e.utf8();
    }
  }
}

TEST(HtmlTablesTest, EachSourceAndZipMemberIsADocument) {
  TempDir dir;
  std::string a = "<table><tr><th>N</th></tr><tr><td>1</td></tr><tr><td>2</td></tr></table>";
  std::string b = "<p>no table</p>";
  std::string c = "<table><tr><td>3</td></tr></table>";
  // Commas part the sources, so the list names two files and a zip whose three members count as
  // documents of their own.
  std::string sources = dir.write("a.html", a) + "," + dir.write("b.html", b) + "," +
                        dir.writeZip("z.zip", {{"1.html", c}, {"2.html", b}, {"3.html", a}});
  auto run = readTables(sources, {{"SortSources", "false"}});
  // Table numbers start again at 1 in each document. The documents without a table add no record
  // and raise no error, and the member without header cells gets the name Column1.
  EXPECT_EQ(records(run),
            (std::vector<std::string>{"N=1|SourceTable=1", "N=2|SourceTable=1", "Column1=3|SourceTable=1",
                                      "N=1|SourceTable=1", "N=2|SourceTable=1"}));
  // A record limit stops inside a table.
  EXPECT_EQ(readTables(sources, {{"SortSources", "false"}, {"Maximum", "3"}}).texts("N"),
            (std::vector<std::string>{"1", "2", "<absent>"}));
}

TEST(HtmlTablesTest, SharedHtmlTables) {
  const std::string html = testsupport::sharedTestData("html/htmltab").string() + "/";
  // This has to come before the read, which needs a file in that folder.
  SKIP_WITHOUT_FOLDER(html);
  auto run = readTables(html + "three.html", {{"TableNumber", "2"}});
  // Cell texts are expected as written: "na" and "NA" stay apart, and "5,000" keeps its comma.
  EXPECT_EQ(records(run),
            (std::vector<std::string>{
                "Column 1=ABC|Column 2=DEF|SourceTable=2", "Column 1=GHI|Column 2=JKL|SourceTable=2",
                "Column 1=na|Column 2=NA|SourceTable=2", "Column 1=5,000|Column 2=6.345|SourceTable=2",
                "Column 1=Total|Column 2=100.0%|SourceTable=2"}));
}

}  // namespace
