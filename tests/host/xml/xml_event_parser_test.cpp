// The one expat wrapper: the limits every XML reading of the host shares.
#include "quorl/xml_event_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "quorl/definition_file.h"
#include "quorl/xml_reader_functions.h"

namespace {

using ::testing::HasSubstr;

// Parser whose handlers record what reaches them. The counters and the text are never cleared, so
// a Recorder fed several documents adds them up.
class Recorder : public quorl::XMLEventParser {
 public:
  using XMLEventParser::XMLEventParser;
  std::size_t starts = 0, maxDepth = 0;
  std::string text;
  bool throwOnStart = false;

 private:
  void onStart(const char*, const char**) override {
    // Thrown before anything is counted, from inside a callback that expat itself calls.
    if (throwOnStart) throw std::runtime_error("from the handler");
    ++starts;
    // depth() already includes the element being started: a document of 1000 nested elements gives
    // a maxDepth of 1000, not 999.
    maxDepth = std::max(maxDepth, depth());
  }
  void onEnd(const char*) override {}
  void onText(std::string_view t) override { text.append(t); }
};

// Opens all the elements before closing them, without line breaks: nested(2) is "<e><e></e></e>".
std::string nested(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "<e>";
  for (std::size_t i = 0; i < depth; ++i) s += "</e>";
  return s;
}

// Feeds doc as one complete document and returns the message of the failure, or an empty string
// when it was read to the end. Only quorl::Exception is caught; another type goes on to the test.
std::string failureOf(quorl::XMLEventParser& p, const std::string& doc) {
  try {
    p.feed(doc.data(), doc.size(), true);
  } catch (const quorl::Exception& e) {
    return e.utf8();
  }
  return {};
}

TEST(XMLEventParser, DepthLimitIsExactAndDocumentedDefault) {
  Recorder ok;
  EXPECT_EQ(failureOf(ok, nested(quorl::XMLLimits::kDefaultMaxDepth)), "");
  EXPECT_EQ(ok.maxDepth, quorl::XMLLimits::kDefaultMaxDepth);
  Recorder deep;
  deep.setDocumentName(quorl::XMLEventParser::documentLabel("a.zip", "m.xml"));
  EXPECT_EQ(failureOf(deep, nested(100000)),
            "XML elements nested deeper than the limit of 1000 in 'a.zip', member 'm.xml' at line 1");
  // The parser starts a new document after a failure.
  EXPECT_EQ(failureOf(deep, "<a>t</a>"), "");
}

TEST(XMLEventParser, RefusesAndBoundsWhatExpatWouldExpand) {
  // Each entity from b to f names the one before it 16 times, so &f; would stand for 16^5 =
  // 1,048,576 copies of a. The document itself stays tiny, and the failure has to come from the
  // expansion.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><l>&f;</l>";
  Recorder plain;
  EXPECT_THAT(failureOf(plain, bomb), HasSubstr("Malformed XML at line 1"));
  // With these options the declaration itself is refused, even one that declares no entity.
  Recorder refusing(quorl::XMLEventParser::Options{false, '\x01', true});
  EXPECT_THAT(failureOf(refusing, "<!DOCTYPE a><a/>"),
              HasSubstr("document type declarations are not allowed"));
}

TEST(XMLEventParser, HandlerExceptionsPassThroughUnchanged) {
  Recorder p;
  p.throwOnStart = true;
  const std::string doc = "<a/>";
  // Fed directly, since the expected type is the handler's own and not the quorl::Exception that
  // failureOf turns into a message.
  EXPECT_THROW(p.feed(doc.data(), doc.size(), true), std::runtime_error);
}

TEST(XMLEventParser, TextIsCountedPerElementAndOnlyWhileWanted) {
  quorl::XMLLimits limits;
  limits.maxTextBytes = 10;
  Recorder p;
  p.setLimits(limits);
  // Ten bytes in each of two elements: each within the limit.
  EXPECT_EQ(failureOf(p, "<r><a>0123456789</a><b>0123456789</b></r>"), "");
  EXPECT_THAT(failureOf(p, "<r>\n<a>01234<x/>567890</a></r>"),
              HasSubstr("XML text of one element longer than the limit of 10 bytes at line 2"));
  Recorder quiet;
  quiet.setLimits(limits);
  quiet.setTextWanted(false);
  // A thousand bytes pass a limit of 10 because text that is not wanted is neither counted nor
  // handed to onText.
  EXPECT_EQ(failureOf(quiet, "<r>" + std::string(1000, 't') + "</r>"), "");
  EXPECT_EQ(quiet.text, "");
}

TEST(XMLEventParser, LongTextNotKeptIsNeverHeldAsMarkup) {
  // Fed in chunks, character data and CDATA far beyond the limit pass while no text is kept:
  // expat hands them on as they come and holds only unfinished markup.
  quorl::XMLLimits limits;
  limits.maxTextBytes = 16;
  for (const std::string& open : {std::string("<r>"), std::string("<r><![CDATA[")}) {
    SCOPED_TRACE(open);
    Recorder p;
    p.setLimits(limits);
    p.setTextWanted(false);
    const std::string chunk(64 * 1024, 't');
    p.feed(open.data(), open.size(), false);
    // 64 chunks of 64 KiB are 4 MiB of text inside one element, against a limit of 16 bytes.
    for (int i = 0; i < 64; ++i) p.feed(chunk.data(), chunk.size(), false);
    // Only the CDATA opening is longer than the three characters of "<r>", so its length tells
    // which closing fits.
    const std::string close = open.size() > 3 ? "]]></r>" : "</r>";
    EXPECT_NO_THROW(p.feed(close.data(), close.size(), true));
  }
  // An unfinished start tag is held: beyond the limit it fails, naming the limit.
  Recorder tag;
  tag.setLimits(limits);
  // The attribute value never gets its closing quote, so every further chunk belongs to the same
  // unfinished tag.
  const std::string start = "<r a=\"", chunk(64 * 1024, 'v');
  tag.feed(start.data(), start.size(), false);
  EXPECT_THROW(
      {
        for (int i = 0; i < 4; ++i) tag.feed(chunk.data(), chunk.size(), false);
      },
      quorl::Exception);
}

TEST(XMLEventParser, EveryReadingOfTheHostRefusesDeepDocuments) {
  // Two separate entry points read the same text and must stop at the same depth. Only readText is
  // given a name, so only its message is expected to carry one.
  const std::string deep = "<component name=\"x\">" + nested(5000) + "</component>";
  try {
    quorl::DefinitionFileReader::readText(deep, "deep.xml");
    // Reached only if nothing was thrown; without it the test would pass when the document is
    // accepted.
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("nested deeper than the limit of 1000 in 'deep.xml'"));
  }
  quorl::Array<unsigned char> bytes(deep.begin(), deep.end());
  try {
    quorl::CXMLReaderFunctions::ReadElementTreeFromBuffer(bytes);
    ADD_FAILURE() << "no failure";
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("nested deeper than the limit of 1000"));
  }
}

}  // namespace
