// Decoding of HTML character references: the named table, numeric references and the texts
// that look like references but are not.

#include "readers/text/html_character_references.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "quorl/base_string.h"
#include "readers/text/html_entity_table.h"

namespace {

std::string decoded(const char* utf8) {
  quorl::WString text = quorl::fromUtf8(utf8);
  kex::decodeHtmlCharacterReferences(text);
  return quorl::toUtf8(text);
}

TEST(HtmlCharacterReferencesTest, DecodesAsHtmlReadsText) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      // Named, with ';'.
      {"Assay summary &amp; results", "Assay summary & results"},
      {"&lt;b&gt; &quot;q&quot; &apos;", "<b> \"q\" '"},
      {"&eacute;&Eacute;&euro;&hellip;", "\u00e9\u00c9\u20ac\u2026"},
      {"&CounterClockwiseContourIntegral;", "\u2233"},  // the longest name
      {"&NotEqualTilde;", "\u2242\u0338"},              // two code points
      {"&Afr;", "\U0001D504"},                          // beyond the basic plane
      // Legacy names without ';', and the longest name that starts the text.
      {"&amp", "&"},
      {"a&ampb", "a&b"},
      {"&copy2024", "\u00a92024"},
      {"&notit;", "\u00acit;"},
      {"&notin;", "\u2209"},
      // Names that need their ';'.
      {"&hellip", "&hellip"},
      {"&euro 5", "&euro 5"},
      // Numeric.
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#233", "\u00e9"},
      {"&#x1F600;", "\U0001F600"},
      {"&#0;", "\uFFFD"},
      {"&#xD800;", "\uFFFD"},
      {"&#x110000;", "\uFFFD"},
      {"&#99999999999999999999;", "\uFFFD"},
      {"&#x80;&#x99;&#x81;", "\u20ac\u2122\u0081"},  // HTML's Windows-1252 reading of 0x80 to 0x9F
      // Not references: left as written.
      {"&#xZZ;", "&#xZZ;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&unknown;", "&unknown;"},
      {"a & b", "a & b"},
      {"&", "&"},
      {"&&amp;&", "&&&"},
      {"&;", "&;"},
      {"no references", "no references"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(decoded(row.in), row.out);
  }
}

TEST(HtmlCharacterReferencesTest, TableIsSortedAndComplete) {
  // Binary search needs byte order; the HTML table holds 2231 names, 106 of them legacy forms.
  ASSERT_EQ(kex::kHtmlEntityCount, 2231u);
  std::size_t withoutSemicolon = 0;
  for (std::size_t i = 0; i < kex::kHtmlEntityCount; ++i) {
    const std::string_view name = kex::kHtmlEntities[i].name;
    if (i > 0) {
      EXPECT_LT(std::string_view(kex::kHtmlEntities[i - 1].name), name);
    }
    if (name.back() != ';') ++withoutSemicolon;
  }
  EXPECT_EQ(withoutSemicolon, 106u);
}

}  // namespace
