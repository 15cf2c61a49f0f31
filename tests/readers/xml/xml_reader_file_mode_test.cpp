/*
 * Runs the XML reader over files listed in Source and checks the records it makes from each
 * element named by XML Repeat Tag. The harness writes the files, sets the parameters, and then
 * either runs to the end or makes single calls; each call reports a state, an outcome and a
 * failure text. A call that delivers a record has outcome 1, and one that only meets the end of a
 * document has outcome 0, so the tests follow the sequence of calls as well as the records. Other
 * tests cover malformed sources, copied molecules and objects that don't fit in a record.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/constants.h"
#include "quorl/xml_reader_functions.h"
#include "tests/support/test_data.h"
#include "xml_reader_harness.h"

namespace {

using quorl::fromUtf8;
using quorl::W;
using ::testing::HasSubstr;

// Each element carries its number twice, as the attribute n and inside the name element, so both
// ways of reading a value can be checked. The start number lets files continue each other:
// records(1, 2) and records(3, 1) together give 1, 2 and 3.
std::string records(int first, int count, const std::string& padding = "") {
  std::string doc = "<?xml version=\"1.0\"?>\n<data>\n";
  for (int i = first; i < first + count; ++i)
    doc += "  <rec n=\"" + std::to_string(i) + "\"><name>r" + std::to_string(i) + "</name>" + padding +
           "</rec>\n";
  return doc + "</data>\n";
}

TEST(XmlReaderFileMode, FiveRepeatedElementsGiveFiveRecordsInOrder) {
  XmlReaderHarness h;
  const std::string path = h.writeFile("five.xml", records(1, 5));
  h.setParameter("Source", fromUtf8(path));
  h.setParameter("XML Repeat Tag", W("rec"));
  h.setParameter("SourceTag", W("Filename"));
  auto calls = h.run();
  auto passed = XmlReaderHarness::passed(calls);
  ASSERT_EQ(passed.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The state stays at 2 even with the fifth record, because the end of the document has not
    // been read yet.
    EXPECT_EQ(passed[i].state, 2);
    EXPECT_EQ(nodeText(passed[i].record.get(), "n"), std::to_string(i + 1));
    EXPECT_EQ(nodeText(passed[i].record.get(), "name"), "r" + std::to_string(i + 1));
    EXPECT_EQ(recordText(passed[i].record.get(), "SourceTag"), "five");
  }
  // After the five, one call reads the end of the document and the next finds no source left.
  EXPECT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls.back().state, 0);
}

// An empty file costs one call with no record and must not end the run. The calls are two records
// and the end of a.xml, then the empty file, then the record of c.xml.
TEST(XmlReaderFileMode, EmptySourceGivesOneCallWithoutRecordAndTheNextSourceIsRead) {
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "with a record limit" : "without a record limit");
    XmlReaderHarness h;
    const std::string a = h.writeFile("a.xml", records(1, 2));
    const std::string b = h.writeFile("b_empty.xml", "");
    const std::string c = h.writeFile("c.xml", records(3, 1));
    h.setParameter("Source", fromUtf8(a + "," + b + "," + c));
    h.setParameter("XML Repeat Tag", W("rec"));
    // Three is exactly the number of records in a.xml and c.xml, which leaves no room for the
    // empty file to be counted against the limit.
    if (limited) h.setParameter("Maximum", W("3"));
    ASSERT_EQ(h.initialize(), 2);
    std::vector<Call> calls;
    for (int i = 0; i < 3; ++i) calls.push_back(h.process());  // two records and the end of a.xml
    EXPECT_EQ(calls[2].outcome, 0);
    const long long counted = h.reader().recordCounter();
    Call empty = h.process();
    EXPECT_EQ(empty.outcome, 0);
    EXPECT_EQ(empty.state, 2);
    // The empty file moves the counter on by one only when no limit is set.
    EXPECT_EQ(h.reader().recordCounter(), limited ? counted : counted + 1);
    Call next = h.process();
    EXPECT_EQ(next.outcome, 1);
    EXPECT_EQ(nodeText(next.record.get(), "n"), "3");
  }
}

TEST(XmlReaderFileMode, ElementsAcrossChunkBoundariesNeverCostACallWithoutRecord) {
  // Padding moves the element ends across the 4096-byte chunk edges, one byte at a time; one
  // element is larger than a chunk.
  for (int shift = 0; shift < 40; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    XmlReaderHarness h;
    // The first element starts at offset 6 + 4036 + shift and is 44 characters long, so it ends at
    // 4086 + shift. Shifts 0 to 39 therefore move the chunk edge at 4096 from ten characters past
    // the element, back through its end tags and into its text.
    std::string doc = "<data>" + std::string(static_cast<std::size_t>(4096 - 60 + shift), ' ');
    for (int i = 0; i < 6; ++i)
      doc += "<rec n=\"" + std::to_string(i) + "\"><v>" + std::string(i == 3 ? 9000 : 20, 'x') + "</v></rec>";
    doc += "</data>";
    h.setParameter("Source", fromUtf8(h.writeFile("shift.xml", doc)));
    h.setParameter("XML Repeat Tag", W("rec"));
    auto calls = h.run();
    // Only the first six calls matter here; how many follow at the end of the document is left
    // open.
    ASSERT_GE(calls.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      // Needing another chunk in the middle of an element must not show up as a call without a
      // record.
      EXPECT_EQ(calls[i].outcome, 1);
      EXPECT_EQ(nodeText(calls[i].record.get(), "n"), std::to_string(i));
    }
    // This element spans more than two chunks, and its text has to arrive whole.
    EXPECT_EQ(nodeText(calls[3].record.get(), "v").size(), 9000u);
  }
}

// The faulty file costs one failure and yields no record, and the reader then moves on to c.xml.
TEST(XmlReaderFileMode, MalformedSourceIsSkippedAndTheNextSourceStillReads) {
  XmlReaderHarness h;
  const std::string a = h.writeFile("a.xml", records(1, 2));
  const std::string b = h.writeFile("b_bad.xml", "<data>\n<rec n=\"x\"><name>broken</rec>\n</data>");
  const std::string c = h.writeFile("c.xml", records(3, 2));
  h.setParameter("Source", fromUtf8(a + "," + b + "," + c));
  h.setParameter("XML Repeat Tag", W("rec"));
  auto calls = h.run();
  std::vector<std::string> failures, names;
  for (auto& call : calls)
    if (!call.failure.empty()) failures.push_back(call.failure);
  for (auto& call : XmlReaderHarness::passed(calls)) names.push_back(nodeText(call.record.get(), "n"));
  EXPECT_THAT(names, ::testing::ElementsAre("1", "2", "3", "4"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr("Malformed XML in '" + b + "' at line 2, column 26: mismatched tag"));
  EXPECT_THAT(failures[0], HasSubstr("XMLReader::onProcess: Dravelin exception caught"));
}

// The answer depends on whether there is a record to blame: 0 without one, 2 with one. The text of
// the exception plays no part in it.
TEST(XmlReaderFileMode, CatchWithoutRecordAnswersZero) {
  XmlReaderHarness h;
  quorl::Exception e(u"any");
  EXPECT_EQ(h.reader().onProcessCatch(&h.context(), e, nullptr, false), 0);
  EXPECT_EQ(h.reader().onProcessCatch(&h.context(), e, quorl::CDataRecord::newInstance().get(), false), 2);
}

// Each molecule becomes the node of its record and takes over the record's properties, except
// where it has one of the same name.
TEST(XmlReaderFileMode, MoleculesAreDeepCopiesCarryingTheRecordProperties) {
  XmlReaderHarness h;
  h.setParameter("Source", fromUtf8(testsupport::testData("xml/three_molecules.cml").string()));
  h.setParameter("XML Repeat Tag", W("molecule"));
  h.setParameter("SourceTag", W("FilenameAndExtension"));
  // The title clashes with the molecule's own and must lose; batch has no counterpart in the
  // molecule and must be added.
  auto before = quorl::CDataRecord::newInstance();
  before->getProperties()->setString(W("title"), W("from the record"));
  before->getProperties()->setString(W("batch"), W("7"));
  ASSERT_EQ(h.initialize(), 2);
  Call first = h.process(before);
  ASSERT_EQ(first.outcome, 1);
  ASSERT_TRUE(first.record->getNode()->isA(quorl::ClassTag(quorl::KVR_iMoleculeClassTag)));
  EXPECT_EQ(nodeText(first.record.get(), "title"), "water");  // the molecule's own wins
  EXPECT_EQ(nodeText(first.record.get(), "batch"), "7");
  EXPECT_EQ(nodeText(first.record.get(), "AtomCount"), "3");
  EXPECT_EQ(recordText(first.record.get(), "SourceTag"), "three_molecules.cml");
  // Each molecule is a copy of its own: the next ones carry the properties of their own records.
  std::vector<std::string> titles, atoms, batches;
  // A different batch for each record would expose a node shared between records, since the later
  // value would then show up in the earlier one.
  for (const char* batch : {"8", "9"}) {
    auto record = quorl::CDataRecord::newInstance();
    record->getProperties()->setString(W("title"), W("from the record"));
    record->getProperties()->setString(W("batch"), fromUtf8(batch));
    Call next = h.process(record);
    ASSERT_EQ(next.outcome, 1);
    titles.push_back(nodeText(next.record.get(), "title"));
    atoms.push_back(nodeText(next.record.get(), "AtomCount"));
    batches.push_back(nodeText(next.record.get(), "batch"));
  }
  EXPECT_THAT(titles, ::testing::ElementsAre("methanol", "from the record"));  // untitled: the record's
  EXPECT_THAT(atoms, ::testing::ElementsAre("6", "2"));
  EXPECT_THAT(batches, ::testing::ElementsAre("8", "9"));
  // The first molecule is looked at again after two more were read, and it must still hold its own
  // batch number.
  EXPECT_EQ(nodeText(first.record.get(), "batch"), "7");
  // Read again from the start, the file gives its three molecules.
  EXPECT_EQ(XmlReaderHarness::passed(h.run()).size(), 3u);
}

TEST(XmlReaderFileMode, ObjectOfAnotherKindFailsNamingBothSteps) {
  // The builder returns a plain integer value, a counted object that is none of the three kinds a
  // record can take as its node.
  quorl::CXMLReaderFunctions::RegisterObjectBuilder("odd", [](const quorl::XMLElement&) {
    return quorl::Ptr<quorl::CountedObject>(quorl::make<quorl::IntegerValue>(1));
  });
  XmlReaderHarness h;
  h.setParameter("Source", fromUtf8(h.writeFile("odd.xml", "<a><odd/><rec n=\"1\"/></a>")));
  h.setParameter("XML Repeat Tag", W("odd"));
  ASSERT_EQ(h.initialize(), 2);
  Call call = h.process();
  // Builders are registered for the whole process, so this one is removed before the result is
  // checked and can't affect other tests.
  quorl::CXMLReaderFunctions::UnregisterObjectBuilder("odd");
  // The cause comes first, followed by one line for each function the exception passed through,
  // innermost first.
  EXPECT_EQ(call.failure,
            "Object is not a Property Collection, a Molecule or a Reaction\n"
            "XMLReader::AddObjectToDataRecord: Dravelin exception caught\n"
            "XMLReader::onProcess: Dravelin exception caught");
}

TEST(XmlReaderFileMode, CopiesAreRefused) {
  XmlReaderHarness h;
  std::string raised;
  // The sink receives errors that are reported rather than thrown. This one ignores them while
  // clone is called, and it is taken away afterwards because it isn't tied to the harness.
  quorl::setErrorSink([](const quorl::Exception&) {});
  EXPECT_EQ(h.reader().clone(), nullptr);
  quorl::setErrorSink(nullptr);
}

}  // namespace
