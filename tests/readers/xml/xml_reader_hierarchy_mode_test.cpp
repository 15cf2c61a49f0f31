/*
 * Checks the reader with "Preserve Hierarchy" on, where a whole document becomes one record whose
 * node tree mirrors the elements, and the return to flat reading once it is off. Each test writes
 * small files, sets the parameters, lets the harness run the reader and looks at the records that
 * passed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xml_reader_harness.h"

namespace {

using quorl::fromUtf8;
using quorl::W;

TEST(XmlReaderHierarchyMode, EveryCallGoesToTheDataModelReader) {
  XmlReaderHarness h;
  const std::string a = h.writeFile("a.xml", "<root v=\"1\"><child>text</child><child/></root>");
  const std::string bad = h.writeFile("b.xml", "<root><open></root>");
  const std::string c = h.writeFile("c.xml", "<other/>");
  h.setParameter("Preserve Hierarchy", true);
  // Not read in this mode: calculate mode without its property would fail otherwise.
  h.setParameter("CalculateMode", true);
  h.setParameter("Source", fromUtf8(a));
  // Source now grows to three values, one path each, with the malformed file between two good
  // ones.
  h.context().getParameters()->findProperty(W("Source"))->appendString(fromUtf8(bad));
  h.context().getParameters()->findProperty(W("Source"))->appendString(fromUtf8(c));
  auto calls = h.run();
  auto passed = XmlReaderHarness::passed(calls);
  // Only a.xml and c.xml yield records, so passed[1] below belongs to the third source, which
  // shows that reading went on after the failure.
  ASSERT_EQ(passed.size(), 2u);
  quorl::iNode* root = passed[0].record->getNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(quorl::toUtf8(root->getNodeType()), "root");
  EXPECT_EQ(nodeText(passed[0].record.get(), "v"), "1");
  ASSERT_EQ(root->getChildCount(), 2u);
  EXPECT_EQ(quorl::toUtf8(
                root->getChild(0)->getNodeProperties()->findProperty(W("#text"))->getValue()->getString()),
            "text");
  EXPECT_EQ(quorl::toUtf8(passed[1].record->getNode()->getNodeType()), "other");
  // The malformed document failed once and was skipped through the delegate's error handler.
  int failures = 0;
  for (auto& call : calls) failures += call.failure.empty() ? 0 : 1;
  EXPECT_EQ(failures, 1);
}

TEST(XmlReaderHierarchyMode, TheDelegateStaysAcrossRunsAndLeavesWithTheMode) {
  XmlReaderHarness h;
  h.setParameter("Source", fromUtf8(h.writeFile("a.xml", "<r><rec n=\"1\"/></r>")));
  h.setParameter("Preserve Hierarchy", true);
  EXPECT_EQ(XmlReaderHarness::passed(h.run()).size(), 1u);
  // The second run uses the same reader and must deliver the document again from its start.
  EXPECT_EQ(XmlReaderHarness::passed(h.run()).size(), 1u);
  h.setParameter("Preserve Hierarchy", false);
  // Flat mode needs the tag that marks a record; here each rec element becomes one.
  h.setParameter("XML Repeat Tag", W("rec"));
  auto flat = XmlReaderHarness::passed(h.run());
  ASSERT_EQ(flat.size(), 1u);
  // The empty node type tells the flat record from a hierarchy record, whose type would be the
  // root's tag, "r".
  EXPECT_EQ(quorl::toUtf8(flat[0].record->getNode()->getNodeType()), "");
  EXPECT_EQ(nodeText(flat[0].record.get(), "n"), "1");
}

}  // namespace
