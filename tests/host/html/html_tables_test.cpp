// The host HTML library: the tables of a document in document order, their rows by row group,
// cell texts and spans as the HTML rules read them, and markup too deep for a recursive walk.

#include "quorl/html_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorl::HtmlRowGroup;
using quorl::readHtmlTables;

TEST(HtmlTablesTest, RowsKeepTheirGroupsAndCellsTheirSpans) {
  auto tables = readHtmlTables(
      "<table><caption>cap</caption><tfoot><tr><td>f</td></tr></tfoot><thead><tr><th colspan=' 2 '>h"
      "<tbody><tr><td rowspan=70000 colspan=2000>big<td>x</table>");
  ASSERT_EQ(tables.size(), 1u);
  const auto& rows = tables[0].rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].group, HtmlRowGroup::kFoot);
  EXPECT_EQ(rows[1].group, HtmlRowGroup::kHead);
  EXPECT_TRUE(rows[1].cells.at(0).header);
  EXPECT_EQ(rows[1].cells.at(0).colSpan, 2u);
  // The head row's end tags are implied; the spans stop at their limits.
  EXPECT_EQ(rows[2].group, HtmlRowGroup::kBody);
  ASSERT_EQ(rows[2].cells.size(), 2u);
  EXPECT_FALSE(rows[2].cells[0].header);
  EXPECT_EQ(rows[2].cells[0].rowSpan, 65534u);
  EXPECT_EQ(rows[2].cells[0].colSpan, 1000u);
  EXPECT_EQ(rows[2].cells[0].text, "big");
  EXPECT_EQ(tables[0].text, "capfhbigx");
}

TEST(HtmlTablesTest, CellTexts) {
  struct Row {
    const char* html;
    const char* text;
  };
  const Row rows[] = {
      {"<td>a<br>b</td>", "a\nb"},
      {"<td>a<!-- c --><b>b</b></td>", "ab"},
      {"<td>&amp;&eacute;&#x20AC;</td>", "&\xC3\xA9\xE2\x82\xAC"},
      {"<td>a<span style='color: red; display : none'>x</span><div style='display: none'>y</div>b</td>",
       "ab"},
      {"<td>bad \xFF byte</td>", "bad \xEF\xBF\xBD byte"},
      {"<td><svg><![CDATA[c]]></svg></td>", "c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    auto tables = readHtmlTables(std::string("<table><tr>") + row.html + "</tr></table>");
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].rows.size(), 1u);
    EXPECT_EQ(tables[0].rows[0].cells.at(0).text, row.text);
  }
}

TEST(HtmlTablesTest, DeepMarkupAndNestedTables) {
  // Deep enough to overflow a recursive walk under the sanitizers; parse errors are not kept, so
  // the parse stays small.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  deep += "<table><tr><td>in</td></tr></table>";
  auto tables = readHtmlTables(deep);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows.at(0).cells.at(0).text, "in");

  std::string nested;
  for (int i = 0; i < 200; ++i) nested += "<table><tr><td>" + std::to_string(i);
  tables = readHtmlTables(nested);
  ASSERT_EQ(tables.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(tables[i].rows.size(), 1u);
    EXPECT_EQ(tables[i].rows[0].cells.at(0).text.substr(0, std::to_string(i).size()), std::to_string(i));
  }
}

}  // namespace
