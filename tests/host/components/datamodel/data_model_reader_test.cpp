/*
 * Drives the reader the way a runner would, from onInitialize through repeated onProcess calls to
 * onFinalize, and checks the node tree that each XML document becomes. The sources are the values
 * of one parameter in the context, and each onProcess call fills a new record from the next of
 * them. When a document cannot be parsed, the exception goes to the component's own error handler,
 * whose answer decides whether the run continues. Without a source, onInitialize already reports
 * that there is nothing to do.
 */
#include "quorl/data_model_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quorl/constants.h"
#include "tests/support/temp_folder.h"

namespace {

using quorl::Ptr;
using quorl::W;

// The folder is static, so all calls share it and the returned paths stay valid until the program
// ends. A repeated name would refer to the same file again.
std::string write(const std::string& name, const std::string& content) {
  static const testsupport::TempFolder folder("datamodel");
  return folder.write(name, content);
}

// The marker tells a property that is missing or has no value from one whose value is an empty
// string.
std::string prop(quorl::iNode* node, const char* name) {
  quorl::iProperty* p = node->getNodeProperties()->findProperty(W(name));
  return p && p->getValue() ? quorl::toUtf8(p->getValue()->getString()) : "<absent>";
}

TEST(DataModelReader, CreatedByProgIdAndMirrorsEachDocument) {
  Ptr<quorl::iComponent> reader =
      quorl::as<quorl::iComponent>(quorl::newInstance(quorl::kDataModelReaderProgId));
  ASSERT_TRUE(reader);
  EXPECT_NE(quorl::as<quorl::iComponentErrorHandler>(reader.get()), nullptr);

  const std::string a =
      write("a.xml", "<doc xmlns:p=\"urn:p\" p:id=\"7\">\n  <item>one</item>\n  <item k=\"v\"/>\n</doc>");
  const std::string bad = write("bad.xml", "<doc><item></doc>");
  const std::string c = write("c.xml", "<single>  padded  </single>");
  auto ctx = quorl::CContext::newInstance();
  quorl::iProperty* source = ctx->getParameters()->setString(quorl::KVR_Source, quorl::fromUtf8(a));
  source->appendString(quorl::fromUtf8(bad));
  source->appendString(quorl::fromUtf8(c));

  ASSERT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
  std::vector<Ptr<quorl::CDataRecord>> passed;
  int failures = 0;
  // The limit of 10 calls ends the test even if the reader never reports that it is done. Three
  // documents need far fewer.
  for (int state = quorl::kStateMore, calls = 0; state == quorl::kStateMore && calls < 10; ++calls) {
    auto record = quorl::CDataRecord::newInstance();
    try {
      state = reader->onProcess(ctx.get(), record.get());
    } catch (quorl::Exception& e) {
      ++failures;
      // The handler's state replaces the one onProcess could not return. It has to be kStateMore
      // here, or c.xml would never be reached.
      state = quorl::as<quorl::iComponentErrorHandler>(reader.get())
                  ->onProcessCatch(ctx.get(), e, record.get(), false);
    }
    // Only records marked passed are kept: a.xml and c.xml, while bad.xml, with its unclosed item,
    // counts as the one failure.
    if (record->getOutcome() == 1) passed.push_back(record);
  }
  reader->onFinalize(ctx.get());

  EXPECT_EQ(failures, 1);
  ASSERT_EQ(passed.size(), 2u);
  quorl::iNode* doc = passed[0]->getNode();
  EXPECT_EQ(quorl::toUtf8(doc->getNodeType()), "doc");
  EXPECT_EQ(prop(doc, "p:id"), "7");
  EXPECT_EQ(prop(doc, "#text"), "<absent>");  // only blanks between the children
  ASSERT_EQ(doc->getChildCount(), 2u);
  EXPECT_EQ(prop(doc->getChild(0), "#text"), "one");
  EXPECT_EQ(prop(doc->getChild(1), "k"), "v");
  EXPECT_EQ(
      quorl::toUtf8(passed[0]->getProperties()->findProperty(quorl::KVR_Source)->getValue()->getString()), a);
  // The blanks around the text are trimmed, as "  padded  " in the document comes back without
  // them.
  EXPECT_EQ(prop(passed[1]->getNode(), "#text"), "padded");
}

TEST(DataModelReader, NoSourceMeansNothingToRead) {
  quorl::CDataModelReader reader;
  auto ctx = quorl::CContext::newInstance();
  EXPECT_EQ(reader.onInitialize(ctx.get()), quorl::kStateDone);
}

}  // namespace
