// Definition files: what a component definition holds once read, and the errors for files that
// break the form.

#include "quorl/definition_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/constants.h"
#include "support/temp_tree.h"

using quorl::Array;
using quorl::W;
using quorl::WString;
using testing::HasSubstr;

namespace {

// The entries differ in what they leave out, and the expectations below rest on that: Source has
// no default, Mode and Pair have no type, On has no flags. Adding or removing an entry also
// changes the counted and the first and last names.
const char kDefinition[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<component name="Sample" identifier="{11111111-2222-3333-4444-555555555555}" progid="Test.Sample.1">
  <description> A sample. </description>
  <parameter name="Source" type="File" flags="Required Visible MultiSelect" identifier="{AB}">
    <help>  Where to read.  </help>
  </parameter>
  <parameter name="Mode" flags="10" kind="1">
    <default>Fast</default>
    <legal>Fast</legal>
    <legal>Slow</legal>
    <parent>Options</parent>
    <base>{11111111-2222-3333-4444-555555555555}</base>
  </parameter>
  <parameter name="Count" type="Integer" flags="Visible"><default>7</default></parameter>
  <parameter name="On" type="Boolean"><default>true</default></parameter>
  <parameter name="Pair" flags="Visible MultiSelect"><default>a</default><default>b</default></parameter>
  <group name="Options" expanded="true">
    <member>Mode</member>
  </group>
  <value name="Stored" type="Double">2.5</value>
  <model kind="bayes"><bin id="1">x &amp; y</bin></model>
</component>
)";

TEST(DefinitionFile, ReadsEveryPartOfAComponentDefinition) {
  quorl::DefinitionFile def = quorl::DefinitionFileReader::readText(kDefinition, "sample.xml");
  // Fatal, because the next line dereferences the component.
  ASSERT_TRUE(def.component);
  quorl::CComponentInfo& info = *def.component;
  EXPECT_EQ(info.getName(), W("Sample"));
  EXPECT_EQ(info.getProgId().str(), "Test.Sample.1");
  EXPECT_EQ(info.getDescription(), W("A sample."));

  Array<WString> names;
  info.getParameterNames(names);
  // Five parameters plus the group Options, which is listed like a parameter. Stored is a value
  // without a declaration and is not among them.
  EXPECT_EQ(names.size(), 6u);
  // The array still holds the six names of the previous call. The identifier standing in front
  // shows that they do not stay ahead of the new ones.
  info.getDataParameterNames(names);
  // The identifier and the undeclared stored value are data parameters too.
  EXPECT_EQ(names.front(), W(quorl::toUtf8(WString(quorl::KVR_ComponentGUID))));
  EXPECT_EQ(names.back(), W("Stored"));

  WString type, help, id;
  unsigned flags = 0;
  ASSERT_TRUE(info.getParameterInfo(u"Source", type, flags, help, id));
  EXPECT_EQ(type, W("File"));
  // The three flag names combine to 7 (1 + 2 + 4), so between them they fill the three lowest
  // bits.
  EXPECT_EQ(flags, 7u);
  EXPECT_EQ(help, W("Where to read."));
  EXPECT_EQ(id, W("{AB}"));
  // Two different nulls matter here: the property itself is found, and only its value is null.
  // Code that reads a parameter without a default has to test the value too.
  EXPECT_EQ(info.getParameters()->findProperty(u"Source")->getValue(), nullptr);  // no default

  // Asks for "mode" although the file declares "Mode", so the lookup ignores case. With no type
  // attribute the type comes out as String.
  ASSERT_TRUE(info.getParameterInfo(u"mode", type, flags, help, id));
  EXPECT_EQ(type, W("String"));
  // A flags attribute made of digits is taken as a decimal number, so "10" gives 10.
  EXPECT_EQ(flags, 10u);
  Array<WString> legal;
  EXPECT_TRUE(info.getLegalValues(u"Mode", legal));
  EXPECT_EQ(legal.size(), 2u);
  quorl::iParameter* mode = info.getParameter(u"Mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->getImplementationKind(), 1);
  EXPECT_TRUE(mode->isBaseImplementation(u"{11111111-2222-3333-4444-555555555555}"));
  EXPECT_FALSE(mode->isBaseImplementation(u"{other}"));
  Array<WString> parents;
  // The file states the link between Mode and Options on both sides, as parent and as member. This
  // check and the member check below therefore do not show that either side is derived from the
  // other.
  mode->getGroupParents(parents);
  EXPECT_EQ(parents, Array<WString>{W("Options")});

  auto* group = quorl::as<quorl::iGroupParameter>(info.getParameter(u"Options"));
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->isExpanded());
  Array<WString> members;
  group->getMembers(members);
  EXPECT_EQ(members, Array<WString>{W("Mode")});

  quorl::iPropertyCollection* values = info.getParameters();
  // The type is checked apart from the number, since the number alone would not show that the
  // declared type was applied to the default's text.
  EXPECT_EQ(values->getProperty(u"Count")->getValue()->getType(), quorl::kIntegerType);
  EXPECT_EQ(values->getProperty(u"Count")->getValue()->getInteger(), 7);
  EXPECT_TRUE(values->getProperty(u"On")->getValue()->getBoolean());
  // Pair declares no type; its two default elements are what make the value an array.
  EXPECT_EQ(values->getProperty(u"Pair")->getValue()->getType(), quorl::kStringArrayType);
  EXPECT_EQ(values->getProperty(u"Stored")->getValue()->getDouble(), 2.5);
  // Only what stands inside the model element is kept, as markup: the element itself is gone and
  // &amp; is still escaped.
  EXPECT_EQ(info.getModelXml(), "<bin id=\"1\">x &amp; y</bin>");
}

TEST(DefinitionFile, AMapFileGivesANamedMap) {
  quorl::DefinitionFile def = quorl::DefinitionFileReader::readText(
      "<map name=\"M\">\n<entry key=\"sdf.gz\"> SD Reader </entry>\n</map>", "m.xml");
  // The root element decides which half of the result is filled; the other stays empty.
  EXPECT_FALSE(def.component);
  ASSERT_TRUE(def.map);
  EXPECT_EQ(def.mapName, W("M"));
  EXPECT_EQ(def.map->getProperty(u"sdf.gz")->getValue()->getString(), W("SD Reader"));
}

TEST(DefinitionFile, ErrorsNameTheFileAndLine) {
  struct Row {
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"<component name=\"a\">\n\n<parameter>", "bad.xml', line 3"},
      {"<component name=\"a\">\n<parameter/>\n</component>", "line 2: <parameter> needs a 'name' attribute"},
      {"<component>\n</component>", "line 1: <component> needs a 'name' attribute"},
      {"<component name=\"a\">\n<paramter name=\"x\"/>\n</component>", "line 2: unknown element <paramter>"},
      {"<component name=\"a\">\n<parameter name=\"x\" flags=\"Visible Shown\"/>\n</component>",
       "unknown parameter flag 'Shown'"},
      {"<component name=\"a\">\n<parameter name=\"x\" "
       "type=\"Boolean\"><default>maybe</default></parameter>\n</component>",
       "Cannot read 'maybe' as a boolean"},
      {"<protocol name=\"p\"/>", "the root element must be <component> or <map>"},
      {"", "bad.xml', line 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    try {
      quorl::DefinitionFileReader::readText(r.text, "bad.xml");
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const quorl::Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr("Component definition file 'bad.xml'"));
      EXPECT_THAT(e.utf8(), HasSubstr(r.expected));
    }
  }
}

TEST(DefinitionFile, ExternalEntitiesAreNotLoaded) {
  dbtest::TempTree tree;
  // The file has to exist with this text, or its absence from the description would prove nothing.
  std::string secret = tree.write("secret.txt", "TOPSECRET");
  std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE component [<!ENTITY x SYSTEM \"file://" + secret +
                     "\">]>\n<component name=\"a\"><description>&x;</description></component>";
  // Both outcomes pass: the text is read without the file's content, or reading fails with an
  // error that names the definition. Which one occurs is left to the XML parser.
  try {
    quorl::DefinitionFile def = quorl::DefinitionFileReader::readText(text, "ext.xml");
    EXPECT_THAT(quorl::toUtf8(def.component->getDescription()), testing::Not(HasSubstr("TOPSECRET")));
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("ext.xml"));
  }
}

}  // namespace
