/*
 * Feeds the XML reader records whose "xml" property holds a document, and checks the object it
 * attaches to each record as its node. Every test sets CalculateMode and FromProperty before it
 * initialises the harness, then passes records one at a time to the same reader. Bytes, and arrays
 * that can be turned into bytes, are parsed as a document, while a string is taken over as a
 * property of the new node. The remaining tests cover records with nothing to parse, malformed
 * text and a missing FromProperty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/xml_writer_functions.h"
#include "xml_reader_harness.h"

namespace {

using quorl::make;
using quorl::Ptr;
using quorl::W;
using ::testing::HasSubstr;

// Builds a record with a "keep" property beside the one under test, to show what happens to
// properties the reader has no business with. A null value leaves the named property out.
Ptr<quorl::CDataRecord> incoming(const char* name, Ptr<quorl::Value> value) {
  auto record = quorl::CDataRecord::newInstance(false);
  record->getProperties()->setString(W("keep"), W("k"));
  if (value) record->getProperties()->adoptValue(W(name), std::move(value));
  return record;
}

// Every row spells the same four characters, 60 97 47 62, which is <a/> in ASCII. In the third row
// 316 stands in for 60: only the low 8 bits count, and 316 - 256 = 60.
TEST(XmlReaderCalculateMode, BytesAndArraysOfTheEmptyElementText) {
  struct Row {
    const char* label;
    Ptr<quorl::Value> value;
  } rows[] = {
      {"byte array", make<quorl::ByteArrayValue>(quorl::Array<unsigned char>{60, 97, 47, 62})},
      {"integer array", make<quorl::IntegerArrayValue>(quorl::Array<long long>{60, 97, 47, 62})},
      {"integer array, low 8 bits", make<quorl::IntegerArrayValue>(quorl::Array<long long>{316, 97, 47, 62})},
      {"double array", make<quorl::DoubleArrayValue>(quorl::Array<double>{60, 97, 47, 62})},
      {"string array",
       make<quorl::StringArrayValue>(quorl::Array<quorl::WString>{W("60"), W("97"), W("47"), W("62")})},
      {"flex array", make<quorl::FlexArrayValue>(quorl::Array<Ptr<quorl::Value>>{
                         make<quorl::IntegerValue>(60), make<quorl::IntegerValue>(97),
                         make<quorl::IntegerValue>(47), make<quorl::IntegerValue>(62)})},
  };
  XmlReaderHarness h;
  h.setParameter("CalculateMode", true);
  h.setParameter("FromProperty", W("xml"));
  // Calculate mode answers 1 here, where the file mode tests get 2.
  ASSERT_EQ(h.initialize(), 1);
  for (auto& r : rows) {
    SCOPED_TRACE(r.label);
    Call call = h.process(incoming("xml", r.value));
    ASSERT_EQ(call.failure, "");
    EXPECT_EQ(call.state, 1);
    EXPECT_EQ(call.outcome, 1);
    // Once parsed, the source property is taken off the record and the node replaces it.
    EXPECT_FALSE(call.record->getProperties()->hasProperty(W("xml")));
    ASSERT_NE(call.record->getNode(), nullptr);
    // <a/> has neither attributes nor content, and the record's properties are not copied.
    EXPECT_EQ(call.record->getNode()->getNodeProperties()->getCount(), 0u);
  }
}

// Shows how a string differs from bytes. The node gets a property "xml" that holds the whole text,
// whereas the same text given as bytes would be parsed and yield a property "b".
TEST(XmlReaderCalculateMode, TextPropertyIsReadAsTheXmlOfAOnePropertyCollection) {
  XmlReaderHarness h;
  h.setParameter("CalculateMode", true);
  h.setParameter("FromProperty", W("xml"));
  ASSERT_EQ(h.initialize(), 1);
  Call call = h.process(incoming("xml", make<quorl::StringValue>(W("<a b=\"1\"/>"))));
  ASSERT_EQ(call.failure, "");
  EXPECT_EQ(call.outcome, 1);
  EXPECT_EQ(nodeText(call.record.get(), "xml"), "<a b=\"1\"/>");
  // The text has moved from the record to the node; the record's other properties stay where they
  // were.
  EXPECT_EQ(recordText(call.record.get(), "xml"), "<absent>");
  EXPECT_EQ(recordText(call.record.get(), "keep"), "k");

  // A property collection written out by the host reads back with its typed values.
  auto props = quorl::CPropertyCollection::newInstance();
  props->adoptValue(W("count"), make<quorl::IntegerValue>(12));
  quorl::Array<unsigned char> bytes;
  quorl::CXMLWriterFunctions().WriteXMLToBuffer(bytes, props.get(), false);
  // Passed as bytes, the written collection is parsed, and the count must come back as an integer
  // rather than as the text "12".
  Call typed = h.process(incoming("xml", make<quorl::ByteArrayValue>(bytes)));
  ASSERT_EQ(typed.failure, "");
  EXPECT_EQ(typed.record->getNode()->getNodeProperties()->findProperty(W("count"))->getValue()->getType(),
            quorl::kIntegerType);
}

// Tells two cases apart. Without the source property the record comes back with state 3 and
// outcome 2; with an empty one it counts as processed, state 1 and outcome 1. Neither gets a node.
TEST(XmlReaderCalculateMode, RecordWithoutTheSourcePropertyIsLeftAlone) {
  XmlReaderHarness h;
  h.setParameter("CalculateMode", true);
  h.setParameter("FromProperty", W("xml"));
  ASSERT_EQ(h.initialize(), 1);
  Call call = h.process(incoming("other", make<quorl::StringValue>(W("<a/>"))));
  EXPECT_EQ(call.state, 3);
  EXPECT_EQ(call.outcome, 2);
  EXPECT_EQ(call.record->getNode(), nullptr);
  EXPECT_EQ(recordText(call.record.get(), "other"), "<a/>");

  // An empty byte array gives no text: the record passes on unchanged, property included.
  Call empty = h.process(incoming("xml", make<quorl::ByteArrayValue>()));
  EXPECT_EQ(empty.state, 1);
  EXPECT_EQ(empty.outcome, 1);
  EXPECT_TRUE(empty.record->getProperties()->hasProperty(W("xml")));
  EXPECT_EQ(empty.record->getNode(), nullptr);
}

TEST(XmlReaderCalculateMode, MalformedTextFailsAndTheNextRecordStillWorks) {
  XmlReaderHarness h;
  h.setParameter("CalculateMode", true);
  h.setParameter("FromProperty", W("xml"));
  ASSERT_EQ(h.initialize(), 1);
  const std::string bad = "<a><b></a>";
  Call failed = h.process(
      incoming("xml", make<quorl::ByteArrayValue>(quorl::Array<unsigned char>(bad.begin(), bad.end()))));
  // The position is that of the name in the end tag that doesn't match: in <a><b></a> the
  // characters </ stand in columns 7 and 8, so the "a" is in column 9.
  EXPECT_THAT(failed.failure, HasSubstr("Malformed XML at line 1, column 9"));
  const std::string good = "<a c=\"2\"/>";
  // Uses the same reader without a new initialisation, so nothing of the failed parse may be left
  // over to disturb this one.
  Call ok = h.process(
      incoming("xml", make<quorl::ByteArrayValue>(quorl::Array<unsigned char>(good.begin(), good.end()))));
  EXPECT_EQ(ok.failure, "");
  EXPECT_EQ(nodeText(ok.record.get(), "c"), "2");
}

TEST(XmlReaderCalculateMode, FromPropertyIsRequired) {
  // A parameter that was never set and one that is set but empty must be refused with the same
  // message.
  for (bool given : {false, true}) {
    SCOPED_TRACE(given);
    XmlReaderHarness h;
    h.setParameter("CalculateMode", true);
    if (given) h.setParameter("FromProperty", W(""));
    try {
      h.initialize();
      // Reached only if initialize returns normally, which would mean the missing parameter went
      // unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const quorl::Exception& e) {
      EXPECT_EQ(
          e.utf8(),
          "Required parameter FromProperty not defined\nXMLReader::onInitialize: Dravelin exception caught");
    }
  }
}

}  // namespace
