// Escaping for XML output: what each context replaces, and that a parser reads back exactly the
// text written, in element content and in attribute values.

#include "quorl/xml_escape.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "quorl/xml_tree_parser.h"

using quorl::XMLEscapeContext;

namespace {

// Node type for XMLTreeParser, which is a template and fills these members itself while it reads.
// readBack looks only at the root's text and attrs.
struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;
  std::vector<std::unique_ptr<Element>> children;
};

// The text and the attribute value of <e a="...">...</e>, as the parser reads them.
std::pair<std::string, std::string> readBack(std::string_view text, std::string_view attribute) {
  std::string doc = "<e a=\"";
  // The value stands between double quotes, so a raw quote in it would end the attribute early;
  // the attribute context writes it as &quot;.
  quorl::appendXMLEscaped(doc, attribute, XMLEscapeContext::kAttribute);
  doc += "\">";
  quorl::appendXMLEscaped(doc, text, XMLEscapeContext::kText);
  doc += "</e>";
  quorl::XMLTreeParser<Element> parser;
  parser.feed(doc.data(), doc.size(), true);
  return {parser.root->text, parser.root->attrs.at("a")};
}

TEST(XMLEscape, ReplacesWhatEachContextNeeds) {
  struct Case {
    const char* in;
    const char* text;
    const char* attribute;
  };
  // Tab and line feed become references only in attributes, where a parser turns raw ones into
  // spaces. Carriage return needs one in both contexts, because line-end handling would read a raw
  // CR LF as a single LF. Input that already looks escaped is escaped again, so it reads back as
  // written.
  const Case cases[] = {
      {"plain caf\xC3\xA9", "plain caf\xC3\xA9", "plain caf\xC3\xA9"},
      {"a & b < c > d", "a &amp; b &lt; c &gt; d", "a &amp; b &lt; c &gt; d"},
      {"say \"hi\" 'there'", "say \"hi\" 'there'", "say &quot;hi&quot; 'there'"},
      {"one\ntwo\tthree", "one\ntwo\tthree", "one&#10;two&#9;three"},
      {"cr\r\nlf", "cr&#13;\nlf", "cr&#13;&#10;lf"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quorl::xmlEscaped(c.in, XMLEscapeContext::kText), c.text);
    EXPECT_EQ(quorl::xmlEscaped(c.in, XMLEscapeContext::kAttribute), c.attribute);
  }
}

TEST(XMLEscape, AppendsAfterWhatIsThere) {
  std::string out = "<x>";
  quorl::appendXMLEscaped(out, "<", XMLEscapeContext::kText);
  EXPECT_EQ(out, "<x>&lt;");
}

TEST(XMLEscape, EveryCarriedCharacterReadsBackUnchanged) {
  std::string all;
  for (int c = 0x01; c < 0x80; ++c)
    if (quorl::xmlCanCarry(std::string(1, static_cast<char>(c)))) all += static_cast<char>(c);
  // Two-, three- and four-byte UTF-8 characters, then line ends in both orders and spaces beside a
  // tab, which normalization would alter if they were written raw.
  all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \r\n \n\r  \t";
  const auto [text, attribute] = readBack(all, all);
  EXPECT_EQ(text, all);
  EXPECT_EQ(attribute, all);
}

TEST(XMLEscape, CanCarryOnlyTabLineFeedAndCarriageReturnOfTheControlCharacters) {
  // Appending the character to a std::string keeps the NUL of c = 0 and the "b" behind it; a plain
  // C string would stop at the "a".
  for (int c = 0x00; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(quorl::xmlCanCarry(std::string("a") + static_cast<char>(c) + "b"),
              c == '\t' || c == '\n' || c == '\r');
  }
  EXPECT_TRUE(quorl::xmlCanCarry(""));
  EXPECT_TRUE(quorl::xmlCanCarry("\x7F \xC3\xA9"));
  // Copied unchanged: the caller chooses another form for such text.
  EXPECT_EQ(quorl::xmlEscaped("\x01", XMLEscapeContext::kAttribute), "\x01");
}

}  // namespace
