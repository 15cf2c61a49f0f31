/*
 * Writes property collections and nodes as XML into a byte buffer, reads that buffer back and
 * compares the two sides. One helper does the write and the read in a single step, another
 * compares two collections value by value, and a third builds a collection whose values are hard
 * to carry through XML. The tests use them for a whole document, for the same bytes cut into
 * pieces, for a node with a child, and for input that has to be refused with an exception.
 */
#include "quorl/xml_writer_functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorl/constants.h"
#include "quorl/node.h"
#include "quorl/xml_reader_functions.h"

namespace {

using quorl::Array;
using quorl::CountedObject;
using quorl::make;
using quorl::Ptr;
using quorl::W;
using quorl::WString;
using ::testing::HasSubstr;

// The text is copied out before the read starts, so a caller can show it beside a failed check.
// The closing true tells the reader that no more input follows; the chunked test passes false
// there until its last call.
Ptr<CountedObject> roundTrip(quorl::Object* object, std::string* textOut = nullptr) {
  quorl::CXMLWriterFunctions writer;
  Array<unsigned char> buffer;
  writer.WriteXMLToBuffer(buffer, object, false);
  if (textOut) textOut->assign(buffer.begin(), buffer.end());
  quorl::CXMLReaderFunctions reader;
  Ptr<CountedObject> back;
  reader.ReadXMLFromBuffer(buffer, back, false, true);
  return back;
}

// Collections are equal when they hold the same names in the same order with equal values.
void expectEqualCollections(quorl::iPropertyCollection& a, quorl::iPropertyCollection& b) {
  // A failed ASSERT leaves only this helper, not the calling test. It is fatal here because the
  // loop indexes both collections with the count of the first.
  ASSERT_EQ(a.getCount(), b.getCount());
  for (std::size_t i = 0; i < a.getCount(); ++i) {
    quorl::iProperty* pa = a.getPropertyAt(i);
    quorl::iProperty* pb = b.getPropertyAt(i);
    SCOPED_TRACE(quorl::toUtf8(pa->getName()));
    EXPECT_EQ(pa->getName(), pb->getName());
    ASSERT_EQ(pa->getValueCount(), pb->getValueCount());
    for (std::size_t k = 0; k < pa->getValueCount(); ++k) {
      const quorl::Value* va = pa->getValueAt(k);
      const quorl::Value* vb = pb->getValueAt(k);
      EXPECT_EQ(va->getType(), vb->getType());
      EXPECT_EQ(quorl::toUtf8(va->getString()), quorl::toUtf8(vb->getString()));
      // This also runs for the NaN property, so equals has to hold between two NaN values, which a
      // plain == on doubles would deny.
      EXPECT_TRUE(va->equals(*vb));
    }
  }
}

Ptr<quorl::CPropertyCollection> everyKindOfValue() {
  auto props = quorl::CPropertyCollection::newInstance();
  // Mixes markup characters with a two-byte and a four-byte UTF-8 character; one-byte chunks later
  // cut through both.
  props->setString(W("text"), quorl::fromUtf8("a<b>&\"c\" \xC3\xA9 \xF0\x9F\x98\x80"));
  // XML parsers turn a literal CR LF or lone CR into LF, so the carriage returns survive only if
  // they are written in another form.
  props->setString(W("blanks"), W("  two\tlines\r\nand a cr\r "));
  // XML 1.0 does not allow U+0007 even as a character reference, so plain escaping cannot carry
  // it.
  props->setString(W("control"), WString(u"bell\u0007end"));
  props->setString(W("empty text"), WString());
  // This is -(2^53 + 1), which no double holds: passing through one would give back
  // -9007199254740992.
  props->adoptValue(W("integer"), make<quorl::IntegerValue>(-9007199254740993LL));
  props->adoptValue(W("double"), make<quorl::DoubleValue>(0.1));
  props->adoptValue(W("nan"), make<quorl::DoubleValue>(std::numeric_limits<double>::quiet_NaN()));
  props->adoptValue(W("boolean"), make<quorl::BooleanValue>(true));
  auto when = make<quorl::DateTimeValue>();
  when->set(2021, 3, 4, 5, 6, 7.25);
  when->setDateTimeFormat(W("%d/%m/%Y"));
  props->adoptValue(W("date"), when);
  props->adoptValue(W("missing"), make<quorl::MissingValue>(W("n/a")));
  props->adoptValue(W("null"), make<quorl::NullValue>());
  props->adoptValue(W("strings"), make<quorl::StringArrayValue>(Array<WString>{W("x"), WString(), W("<y>")}));
  props->adoptValue(W("integers"), make<quorl::IntegerArrayValue>(Array<long long>{1, -2, 3}));
  props->adoptValue(W("doubles"), make<quorl::DoubleArrayValue>(Array<double>{1.5, -0.25}));
  // Byte 0 is not allowed in XML, 60 is '<' and 255 never occurs in UTF-8, so these bytes cannot
  // stand in the document as they are.
  props->adoptValue(W("bytes"), make<quorl::ByteArrayValue>(Array<unsigned char>{0, 60, 255}));
  props->adoptValue(W("flex"), make<quorl::FlexArrayValue>(Array<Ptr<quorl::Value>>{
                                   make<quorl::IntegerValue>(1), make<quorl::StringValue>(W("two"))}));
  auto grid = make<quorl::NDimensionalValueArrayValue>();
  // Of the four cells only {0, 1} and {1, 0} get a value; {0, 0} and {1, 1} stay empty.
  grid->setDimensions({2, 2});
  grid->setElement({0, 1}, make<quorl::DoubleValue>(2.5).get());
  grid->setElement({1, 0}, make<quorl::StringValue>(W("s")).get());
  props->adoptValue(W("grid"), grid);
  props->defineEmpty(W("defined empty"));
  // Ends up with three values of mixed type: "one", the integer 2 and "three". Index 1 is the one
  // whose type is checked after reading.
  quorl::iProperty* several = props->setString(W("several"), W("one"));
  several->appendValue(make<quorl::IntegerValue>(2).get());
  several->appendString(W("three"));
  return props;
}

TEST(HostXmlForm, PropertyCollectionReadsBackEqual) {
  auto props = everyKindOfValue();
  std::string written;
  Ptr<CountedObject> back = roundTrip(props.get(), &written);
  auto* backProps = quorl::as<quorl::iPropertyCollection>(back.get());
  ASSERT_NE(backProps, nullptr) << written;
  expectEqualCollections(*props, *backProps);
  // Typed values and several values per property survive; the grid keeps its empty cells.
  EXPECT_EQ(backProps->findProperty(W("several"))->getValueAt(1)->getType(), quorl::kIntegerType);
  auto* grid = quorl::as<quorl::NDimensionalValueArrayValue>(backProps->findProperty(W("grid"))->getValue());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->getElement({0, 0}), nullptr);
  EXPECT_EQ(quorl::toUtf8(grid->getElement({1, 0})->getString()), "s");
  EXPECT_EQ(quorl::toUtf8(static_cast<quorl::DateTimeValue*>(backProps->findProperty(W("date"))->getValue())
                              ->getDateTimeFormat()),
            "%d/%m/%Y");
}

TEST(HostXmlForm, WrittenTextSurvivesEveryChunking) {
  auto props = everyKindOfValue();
  quorl::CXMLWriterFunctions writer;
  Array<unsigned char> buffer;
  writer.WriteXMLToBuffer(buffer, props.get(), false);
  for (std::size_t chunk : {1, 2, 3, 7, 64, 4096}) {
    SCOPED_TRACE(chunk);
    // A new reader for each chunk size, since it carries a half-read document from one call to the
    // next.
    quorl::CXMLReaderFunctions reader;
    Array<Ptr<CountedObject>> objects;
    for (std::size_t at = 0; at < buffer.size(); at += chunk) {
      // The end is capped at the buffer size, so the last piece may be shorter: 10 bytes in chunks
      // of 7 give 7 and 3.
      Array<unsigned char> piece(buffer.begin() + at, buffer.begin() + std::min(buffer.size(), at + chunk));
      reader.ReadXMLFromBufferWithRepeatTag(piece, WString(), objects, false, false);
    }
    // An empty piece with the last flag set ends the document without adding bytes; only then is
    // the object count checked.
    reader.ReadXMLFromBufferWithRepeatTag({}, WString(), objects, false, true);
    ASSERT_EQ(objects.size(), 1u);
    expectEqualCollections(*props, *quorl::as<quorl::iPropertyCollection>(objects[0].get()));
  }
}

TEST(HostXmlForm, NodesReadBackWithTypeAndChildren) {
  auto molecule = quorl::CBaseNode::newInstance(W(quorl::KVR_iMoleculeClassTag));
  molecule->getNodeProperties()->setString(W("id"), W("m1"));
  auto atom = quorl::CBaseNode::newInstance(W("atom"));
  atom->getNodeProperties()->adoptValue(W("charge"), make<quorl::IntegerValue>(-1));
  molecule->addChild(atom);
  Ptr<CountedObject> back = roundTrip(molecule.get());
  ASSERT_TRUE(back->isA(quorl::ClassTag(quorl::KVR_iMoleculeClassTag)));
  auto* node = quorl::as<quorl::iNode>(back.get());
  ASSERT_EQ(node->getChildCount(), 1u);
  EXPECT_EQ(quorl::toUtf8(node->getChild(0)->getNodeType()), "atom");
  expectEqualCollections(*atom->getNodeProperties(), *node->getChild(0)->getNodeProperties());
}

TEST(HostXmlForm, OtherObjectsAndMalformedFormFail) {
  quorl::CXMLWriterFunctions writer;
  Array<unsigned char> buffer;
  auto value = make<quorl::IntegerValue>(1);
  // An integer value is neither a collection nor a node, and the writer refuses it with an
  // exception, as it does null.
  EXPECT_THROW(writer.WriteXMLToBuffer(buffer, value.get(), false), quorl::Exception);
  EXPECT_THROW(writer.WriteXMLToBuffer(buffer, nullptr, false), quorl::Exception);

  // Each document is well-formed XML, so the failure has to come from its meaning: trailing
  // characters after a number, an unknown type, a property without a name.
  struct Row {
    const char* doc;
    const char* message;
  } rows[] = {
      {"<PropertyCollection><Property name=\"n\"><Value "
       "type=\"Integer\">1x</Value></Property></PropertyCollection>",
       "Cannot read an integer"},
      {"<PropertyCollection><Property name=\"n\"><Value "
       "type=\"Odd\">1</Value></Property></PropertyCollection>",
       "Unknown value type 'Odd'"},
      {"<PropertyCollection><Property><Value>1</Value></Property></PropertyCollection>", "has no name"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.doc);
    quorl::CXMLReaderFunctions reader;
    Ptr<CountedObject> object;
    std::string doc(r.doc);
    // Caught by hand so that the message can be checked too; a read that returns normally is
    // reported as a failure.
    try {
      reader.ReadXMLFromBuffer(Array<unsigned char>(doc.begin(), doc.end()), object, false, true);
      ADD_FAILURE() << "no failure";
    } catch (const quorl::Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr(r.message));
    }
  }
}

}  // namespace
