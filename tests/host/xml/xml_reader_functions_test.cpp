/*
 * Feeds XML to CXMLReaderFunctions in chunks and checks the objects that come out, their values
 * and the failures. Most tests go through feedInPieces, which cuts a document, marks its end with
 * an empty last chunk and returns the collected objects; propsOf, text and valueCount then look
 * inside them. A reader keeps its place in the document between calls, until the last chunk, a
 * Reset or a failure. The objects belong to the caller's array and outlive all three. Object
 * builders are registered for the class and not for one reader, so a test that registers one must
 * take it out again.
 */
#include "quorl/xml_reader_functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quorl/constants.h"
#include "quorl/node.h"
#include "tests/support/temp_folder.h"

namespace {

using quorl::Array;
using quorl::CountedObject;
using quorl::Ptr;
using quorl::W;
using quorl::WString;
using ::testing::HasSubstr;

// Copies by length, so the zero bytes of a UTF-16 document are kept.
Array<unsigned char> bytes(std::string_view s) { return Array<unsigned char>(s.begin(), s.end()); }

quorl::iPropertyCollection* propsOf(const Ptr<CountedObject>& o) {
  return quorl::as<quorl::iPropertyCollection>(o.get());
}

// Returns "<absent>" when the collection, the property or the value at index i does not exist.
// That keeps an element that is not there apart from an empty one, which gives "".
std::string text(quorl::iPropertyCollection* props, const char* name, std::size_t i = 0) {
  quorl::iProperty* p = props ? props->findProperty(W(name)) : nullptr;
  if (!p || i >= p->getValueCount()) return "<absent>";
  return quorl::toUtf8(p->getValueAt(i)->getString());
}

// Needs a real collection, as props is not tested for null here; a property that does not exist
// counts as zero values.
std::size_t valueCount(quorl::iPropertyCollection* props, const char* name) {
  quorl::iProperty* p = props->findProperty(W(name));
  return p ? p->getValueCount() : 0;
}

// Feeds the document in pieces cut at the given offsets, then the empty last chunk.
Array<Ptr<CountedObject>> feedInPieces(const std::string& doc, const std::string& tag, std::size_t chunk) {
  quorl::CXMLReaderFunctions reader;
  Array<Ptr<CountedObject>> objects;
  // chunk must be at least 1, or the loop would not advance. substr shortens the last piece, and a
  // chunk larger than the document hands it over whole.
  for (std::size_t at = 0; at < doc.size(); at += chunk)
    reader.ReadXMLFromBufferWithRepeatTag(bytes(doc.substr(at, chunk)), quorl::fromUtf8(tag), objects, false,
                                          false);
  // The end flag is what exposes an unfinished document: "<a><r/>" feeds without complaint and
  // fails only here.
  reader.ReadXMLFromBufferWithRepeatTag({}, quorl::fromUtf8(tag), objects, false, true);
  return objects;
}

// Several tests depend on the details: three persons, a prefixed attribute, a repeated phone, a
// nested address with its own attribute, an entity reference, a two-byte character, an empty
// element, a CDATA section and a name padded with spaces.
const std::string kPeople =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<people xmlns:x=\"urn:x\">\n"
    "  <person id=\"1\" x:kind=\"a\"><name>Ann</name><phone>1</phone><phone>2</phone>"
    "<address type=\"home\"><city>Oslo</city><zip>0150</zip></address></person>\n"
    "  <person id=\"2\"><name>B&amp;b \xC3\xA9</name><empty/><note><![CDATA[<raw>]]></note></person>\n"
    "  <person id=\"3\"><name>  Cy  </name></person>\n"
    "</people>\n";

TEST(RepeatTagReading, EveryChunkSizeGivesTheSameObjects) {
  // The sizes run from single bytes to the whole text, so cuts also fall inside tags, inside &amp;
  // and between the two bytes of the accented letter.
  for (std::size_t chunk = 1; chunk <= kPeople.size(); ++chunk) {
    SCOPED_TRACE("chunk size " + std::to_string(chunk));
    auto objects = feedInPieces(kPeople, "person", chunk);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(text(propsOf(objects[0]), "id"), "1");
    EXPECT_EQ(text(propsOf(objects[1]), "name"), "B&b \xC3\xA9");
    EXPECT_EQ(text(propsOf(objects[2]), "name"), "Cy");
  }
}

TEST(RepeatTagReading, ObjectsComeOutAsTheirEndTagArrives) {
  // Cut the document once at every offset: the objects completed by the first piece come out
  // with it, the rest with the second, and none is lost or doubled.
  const std::size_t firstEnd = kPeople.find("</person>") + std::string("</person>").size();
  for (std::size_t cut = 0; cut <= kPeople.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    quorl::CXMLReaderFunctions reader;
    Array<Ptr<CountedObject>> objects;
    reader.ReadXMLFromBufferWithRepeatTag(bytes(kPeople.substr(0, cut)), W("person"), objects, false, false);
    // Compares two conditions, so it fails both when the first object comes late and when it comes
    // before its end tag is complete.
    EXPECT_EQ(objects.size() >= 1, cut >= firstEnd);
    reader.ReadXMLFromBufferWithRepeatTag(bytes(kPeople.substr(cut)), W("person"), objects, false, false);
    // An empty last chunk ends the document. The empty first piece at cut 0 does not, because its
    // end flag is false.
    reader.ReadXMLFromBufferWithRepeatTag({}, W("person"), objects, false, true);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(text(propsOf(objects[0]), "address/city"), "Oslo");
  }
}

TEST(RepeatTagReading, ElementBecomesPropertyCollection) {
  auto objects = feedInPieces(kPeople, "person", 4096);
  ASSERT_EQ(objects.size(), 3u);
  auto* first = propsOf(objects[0]);
  ASSERT_NE(first, nullptr);
  // The expected naming: the element's own attributes go by their plain name, a nested attribute
  // by path and "@", a nested element by its path. Repeated elements become further values of one
  // property, so the second phone is index 1. The address holds only other elements and has no
  // value of its own.
  struct Row {
    const char* name;
    std::size_t index;
    const char* value;
  } rows[] = {
      {"id", 0, "1"},
      {"x:kind", 0, "a"},
      {"name", 0, "Ann"},
      {"phone", 0, "1"},
      {"phone", 1, "2"},
      {"address/@type", 0, "home"},
      {"address/city", 0, "Oslo"},
      {"address/zip", 0, "0150"},
      {"address", 0, "<absent>"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(text(first, r.name, r.index), r.value);
  }
  EXPECT_EQ(valueCount(first, "phone"), 2u);
  EXPECT_EQ(first->findProperty(W("xmlns:x")), nullptr);
  auto* second = propsOf(objects[1]);
  // The empty element is present with an empty value, which text keeps apart from "<absent>".
  EXPECT_EQ(text(second, "empty"), "");
  EXPECT_EQ(text(second, "note"), "<raw>");
}

TEST(RepeatTagReading, TagMatchesWithOrWithoutPrefixAndNestedRepeatsStayInside) {
  const std::string doc =
      "<r xmlns:p=\"urn:p\"><p:item a=\"1\"><item>inner</item></p:item><item a=\"2\"/></r>";
  auto objects = feedInPieces(doc, "item", 3);
  // The item inside p:item does not become a third object; it is a property of the one that
  // encloses it.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(text(propsOf(objects[0]), "item"), "inner");
  EXPECT_EQ(text(propsOf(objects[1]), "a"), "2");
  // A tag given with its prefix matches only that spelling, so the unprefixed item is left out.
  EXPECT_EQ(feedInPieces(doc, "p:item", 5).size(), 1u);
}

TEST(RepeatTagReading, EmptyTagTakesTheRootAndAbsentTagGivesNothing) {
  auto root = feedInPieces(kPeople, "", 7);
  ASSERT_EQ(root.size(), 1u);
  // With the root as the object, the three persons' names are values of one property, and index 2
  // is Cy with the surrounding spaces trimmed.
  EXPECT_EQ(text(propsOf(root[0]), "person/name", 2), "Cy");
  EXPECT_TRUE(feedInPieces(kPeople, "nosuch", 16).empty());
}

TEST(RepeatTagReading, ResetStartsANewDocument) {
  quorl::CXMLReaderFunctions reader;
  Array<Ptr<CountedObject>> objects;
  // Stops in the middle of the second r tag, after the first r is complete and already in objects.
  reader.ReadXMLFromBufferWithRepeatTag(bytes("<a><r n=\"1\"/><r n="), W("r"), objects, false, false);
  reader.Reset();
  reader.ReadXMLFromBufferWithRepeatTag(bytes("<b><r n=\"2\"/></b>"), W("r"), objects, false, true);
  // Reset drops the unfinished tag but leaves the caller's array alone: one object from before it
  // and one from the new document.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(text(propsOf(objects[1]), "n"), "2");
  // After the last chunk the next chunk starts another document without a reset.
  reader.ReadXMLFromBufferWithRepeatTag(bytes("<c><r n=\"3\"/></c>"), W("r"), objects, false, true);
  EXPECT_EQ(objects.size(), 3u);
}

TEST(MalformedXml, FailsNamingLineAndColumn) {
  // Columns count from 1. In the first row the second line is "<b></a>", and column 6 is the name
  // inside the end tag, behind "<b></". In the second row column 10 is where the repeated x
  // begins. The unfinished document names only its line here.
  struct Row {
    const char* doc;
    const char* where;
    const char* what;
  } rows[] = {
      {"<a>\n<b></a>", "line 2, column 6", "mismatched tag"},
      {"<a x=\"1\" x=\"2\"/>", "line 1, column 10", "duplicate attribute"},
      {"<a>&nosuch;</a>", "line 1, column 4", "undefined entity"},
      {"<a><r/>", "line 1", "no element found"},
      {"<a/><b/>", "line 1, column 5", "junk after document element"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.doc);
    // The position has to be that in the document, not in the chunk, so one byte at a time must
    // report the same place as one piece.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      try {
        feedInPieces(r.doc, "r", chunk);
        ADD_FAILURE() << "no failure";
      } catch (const quorl::Exception& e) {
        EXPECT_THAT(e.utf8(), HasSubstr("Malformed XML at "));
        EXPECT_THAT(e.utf8(), HasSubstr(r.where));
        EXPECT_THAT(e.utf8(), HasSubstr(r.what));
      }
    }
  }
}

TEST(MalformedXml, ObjectsBeforeTheErrorAreKeptAndTheNextFeedStartsAfresh) {
  quorl::CXMLReaderFunctions reader;
  Array<Ptr<CountedObject>> objects;
  EXPECT_THROW(
      reader.ReadXMLFromBufferWithRepeatTag(bytes("<a><r n=\"1\"/><r></a>"), W("r"), objects, false, false),
      quorl::Exception);
  // The first r was complete before the mismatched end tag and stays; the second was never closed
  // and adds nothing.
  EXPECT_EQ(objects.size(), 1u);
  // No Reset in between: the failure itself made the reader ready for a new document.
  reader.ReadXMLFromBufferWithRepeatTag(bytes("<a><r n=\"2\"/></a>"), W("r"), objects, false, true);
  EXPECT_EQ(objects.size(), 2u);
}

TEST(XmlSafety, EntityExpansionIsBounded) {
  std::string doc =
      "<!DOCTYPE lolz [<!ENTITY lol \"lololololololololololololololololololololololololololololol\">";
  // Each round defines an entity that names the previous one ten times. After nine rounds &lol9;
  // would stand for 10^9 copies of the first text.
  std::string prev = "lol";
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "lol" + std::to_string(i);
    doc += "<!ENTITY " + name + " \"";
    for (int k = 0; k < 10; ++k) doc += "&" + prev + ";";
    doc += "\">";
    prev = name;
  }
  doc += "]><lolz><r>&" + prev + ";</r></lolz>";
  try {
    feedInPieces(doc, "r", 4096);
    ADD_FAILURE() << "the expansion was not stopped";
  } catch (const quorl::Exception& e) {
    // The word comes from expat's own message about its amplification limit, so the failure is
    // known to be that limit and not a syntax error in the built document.
    EXPECT_THAT(e.utf8(), HasSubstr("amplification"));
  }
}

TEST(XmlSafety, ExternalEntitiesAndDtdsAreNeverLoaded) {
  const testsupport::TempFolder folder("xml-safety");
  const auto& dir = folder.path();
  const auto secret = dir / "secret.txt";
  // The file really exists with known content, so a reader that followed the reference would show
  // it in the result. The temporary stream closes at the end of the statement, before anything is
  // read.
  std::ofstream(secret) << "SECRET";
  const auto dtd = dir / "ext.dtd";
  std::ofstream(dtd) << "<!ENTITY fromdtd \"DTDTEXT\">";
  const std::string url = "file://" + secret.string();
  // Three ways to refer to a file: a general entity used in the text, a parameter entity used
  // inside the declaration, and an external DTD named by the document type.
  const std::string docs[] = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a><r>[&e;]</r></a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a><r>[x]</r></a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd.string() + "\"><a><r>[x]</r></a>",
  };
  for (auto& doc : docs) {
    SCOPED_TRACE(doc);
    // The empty tag takes the root a, so the text to look at is its property r. The documents must
    // also be read without failing.
    auto objects = feedInPieces(doc, "", 4096);
    ASSERT_EQ(objects.size(), 1u);
    const std::string r = text(propsOf(objects[0]), "r");
    EXPECT_THAT(r, ::testing::Not(HasSubstr("SECRET")));
    EXPECT_THAT(r, ::testing::Not(HasSubstr("DTDTEXT")));
  }
}

TEST(ObjectBuilders, RegisteredBuilderGetsTheElementTree) {
  struct Seen {
    std::string name, attr, childText;
    std::size_t children = 0;
  } seen;
  // Registered under the local name, the builder is also called for c:component and sees the name
  // with its prefix. It writes to seen by reference, so it must not stay registered after this
  // test returns.
  quorl::CXMLReaderFunctions::RegisterObjectBuilder("component", [&seen](const quorl::XMLElement& e) {
    seen.name = e.name();
    seen.attr = e.attribute("name") ? *e.attribute("name") : "";
    seen.children = e.children().size();
    seen.childText = e.child("help") ? std::string(e.child("help")->trimmedText()) : "";
    auto node = quorl::CBaseNode::newInstance(W("ComponentInfo"));
    return Ptr<CountedObject>(node);
  });
  auto objects = feedInPieces(
      "<db><c:component xmlns:c=\"urn:c\" name=\"Sort\"><help> sorts </help><p/></c:component></db>",
      "component", 2);
  quorl::CXMLReaderFunctions::UnregisterObjectBuilder("component");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(seen.name, "c:component");
  EXPECT_EQ(seen.attr, "Sort");
  // help and p; only the elements count as children.
  EXPECT_EQ(seen.children, 2u);
  EXPECT_EQ(seen.childText, "sorts");
  EXPECT_TRUE(objects[0]->isA(quorl::ClassTag("ComponentInfo")));
  // Unregistered, the element is an ordinary collection again.
  auto plain = feedInPieces("<db><component name=\"Sort\"/></db>", "component", 2);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(text(propsOf(plain[0]), "name"), "Sort");
}

TEST(ObjectBuilders, FailingBuilderFailsTheFeed) {
  // The return type is written out because a lambda that only throws would be deduced to return
  // void and could not serve as a builder.
  quorl::CXMLReaderFunctions::RegisterObjectBuilder(
      "bad", [](const quorl::XMLElement&) -> Ptr<CountedObject> { throw quorl::Exception(u"bad element"); });
  EXPECT_THROW(feedInPieces("<a><bad/></a>", "bad", 1), quorl::Exception);
  // EXPECT_THROW catches the exception, so this line is reached and "bad" is an ordinary tag again
  // for later tests.
  quorl::CXMLReaderFunctions::UnregisterObjectBuilder("bad");
}

TEST(WholeDocumentReading, BufferAndFileGiveTheRootObject) {
  quorl::CXMLReaderFunctions reader;
  Ptr<CountedObject> object;
  reader.ReadXMLFromBuffer(bytes("<a b=\"1\"><c>2</c></a>"), object, false, true);
  EXPECT_EQ(text(propsOf(object), "c"), "2");
  // An end without any document is a failure and not an empty object.
  EXPECT_THROW(reader.ReadXMLFromBuffer({}, object, false, true), quorl::Exception);

  const testsupport::TempFolder folder("xml-whole");
  const auto path = folder / "whole.xml";
  // The stream is a temporary, so the file is written out and closed before ReadXMLFromFile opens
  // it.
  std::ofstream(path) << kPeople;
  reader.ReadXMLFromFile(quorl::fromUtf8(path.string()), object);
  EXPECT_EQ(valueCount(propsOf(object), "person/name"), 3u);
  EXPECT_THROW(reader.ReadXMLFromFile(W("/nonexistent/file.xml"), object), quorl::Exception);
}

TEST(WholeDocumentReading, Utf16WithByteOrderMarkIsDecoded) {
  const std::string doc = "<a><b>\xC3\xA9</b></a>";
  // The byte order mark FF FE announces little-endian UTF-16, so each ASCII character is followed
  // by a zero byte and the accented letter is E9 00. The value is expected back as UTF-8, C3 A9.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<a><b>")) utf16 += std::string{c, '\0'};
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end.
  utf16 += std::string("\xE9\0", 2);
  for (char c : std::string("</b></a>")) utf16 += std::string{c, '\0'};
  quorl::CXMLReaderFunctions reader;
  Ptr<CountedObject> object;
  reader.ReadXMLFromBuffer(bytes(utf16), object, false, true);
  EXPECT_EQ(text(propsOf(object), "b"), "\xC3\xA9");
}

TEST(Chemistry, MoleculeAndReactionElementsBecomeNodes) {
  // The two molecules state their atoms differently: m1 with one element per atom, m2 with a
  // single atomArray whose attributes list three atoms separated by spaces.
  const std::string doc =
      "<cml xmlns=\"http://www.xml-cml.org/schema\"><reaction id=\"r1\">"
      "<reactantList><reactant><molecule id=\"m1\"><atomArray><atom id=\"a1\" elementType=\"C\"/>"
      "<atom id=\"a2\" elementType=\"O\" formalCharge=\"-1\"/></atomArray>"
      "<bondArray><bond atomRefs2=\"a1 a2\" order=\"S\"/></bondArray>"
      "<name>methanolate</name><list><scalar dataType=\"xsd:double\" dictRef=\"x:mass\">31.03</scalar></list>"
      "</molecule><amount>2</amount></reactant></reactantList>"
      "<productList><product><molecule id=\"m2\"><atomArray atomID=\"b1 b2 b3\" elementType=\"H O "
      "H\"/></molecule>"
      "</product></productList></reaction></cml>";
  auto reactions = feedInPieces(doc, "reaction", 5);
  ASSERT_EQ(reactions.size(), 1u);
  auto* reaction = quorl::as<quorl::iNode>(reactions[0].get());
  ASSERT_NE(reaction, nullptr);
  EXPECT_TRUE(reactions[0]->isA(quorl::ClassTag(quorl::KVR_iReactionClassTag)));
  EXPECT_EQ(text(reaction->getNodeProperties(), "ReactantCount"), "1");
  ASSERT_EQ(reaction->getChildCount(), 2u);
  auto* reactant = reaction->getChild(0)->getNodeProperties();
  EXPECT_EQ(text(reactant, "Role"), "reactant");
  // The amount stands beside the molecule inside reactant, yet it is found on the same child node
  // as the molecule's data.
  EXPECT_EQ(text(reactant, "amount"), "2");
  // The list "H O H" is split into one value per atom, so index 1 is the oxygen.
  EXPECT_EQ(text(reaction->getChild(1)->getNodeProperties(), "atom/elementType", 1), "O");

  // The same document with another tag: both molecules come out as objects of their own although
  // they lie deep inside the reaction.
  auto molecules = feedInPieces(doc, "molecule", 3);
  ASSERT_EQ(molecules.size(), 2u);
  EXPECT_TRUE(molecules[0]->isA(quorl::ClassTag(quorl::KVR_iMoleculeClassTag)));
  auto* m = quorl::as<quorl::iNode>(molecules[0].get())->getNodeProperties();
  // Values of the atom properties line up by atom. a1 has no formalCharge and holds an empty value
  // at index 0, so that the -1 at index 1 still belongs to a2. The name mass comes from dictRef
  // "x:mass" without its prefix.
  struct Row {
    const char* name;
    std::size_t index;
    const char* value;
  } rows[] = {{"id", 0, "m1"},        {"AtomCount", 0, "2"},        {"BondCount", 0, "1"},
              {"atom/id", 1, "a2"},   {"atom/formalCharge", 0, ""}, {"atom/formalCharge", 1, "-1"},
              {"bond/order", 0, "S"}, {"name", 0, "methanolate"},   {"mass", 0, "31.03"}};
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(text(m, r.name, r.index), r.value);
  }
  // The scalar's dataType decides the type of the value; it is not kept as a string.
  EXPECT_EQ(m->findProperty(W("mass"))->getValue()->getType(), quorl::kDoubleType);

  // A deep copy is equal and independent.
  Ptr<quorl::iNode> copy = reaction->cloneNode();
  EXPECT_TRUE(copy->isA(quorl::ClassTag(quorl::KVR_iReactionClassTag)));
  // Changes a child of the copy and not its top, so a copy that shared its children would show the
  // change in the original.
  copy->getChild(0)->getNodeProperties()->setString(W("Role"), W("changed"));
  EXPECT_EQ(text(reactant, "Role"), "reactant");
}

}  // namespace
