// The check of given parameter names against a component's definition, and definitions found by
// their ProgID.

#include "quorl/parameter_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_tree.h"

using quorl::W;
using quorl::WString;
using testing::ElementsAre;

namespace {

// These are the definitions in the source tree, so the tests on this folder depend on the names,
// ProgIDs and parameters declared there.
std::string bundledDatabase() { return std::string(DRAVELIN_SOURCE_DIR) + "/examples/database"; }

// Every value is stored as a string, whatever type the definition declares, because only the names
// matter to the check.
quorl::Ptr<quorl::CPropertyCollection> given(
    std::initializer_list<std::pair<const char*, const char*>> items) {
  auto p = quorl::CPropertyCollection::newInstance();
  for (auto& [name, value] : items) p->setString(W(name), W(value));
  return p;
}

// Keeps the order in which the check reports the names, so the expected lists below depend on
// order.
std::vector<std::string> messages(const quorl::ParameterCheck& check) {
  std::vector<std::string> out;
  for (auto& u : check.unknown) out.push_back(u.message());
  return out;
}

// The database is opened anew for each test, so a change to a definition in one test cannot reach
// another.
class BundledDefinitions : public testing::Test {
 protected:
  void SetUp() override { db = quorl::CComponentDatabase::open(bundledDatabase()); }
  quorl::Ptr<quorl::CComponentDatabase> db;
};

TEST_F(BundledDefinitions, UnknownNamesComeWithTheClosestKnownNames) {
  struct Case {
    const char* component;
    std::initializer_list<std::pair<const char*, const char*>> params;
    std::vector<std::string> expected;
  };
  // An empty last list means that every given name is known. For the file reader the value of
  // Source matters as well as the names: "x.csv.gz" must lead to a reader that knows
  // HasColumnNames, while "noext" leads to none unless DefaultComponent names one.
  const Case cases[] = {
      // Folded names are known; the host's common parameters are known to every component.
      {"Korvath.DelimitedReader.1",
       {{"hascolumnnames", "true"}, {"Source", "a.csv"}, {"MAXIMUM", "3"}, {"ComponentCheckpoint", "c"}},
       {}},
      {"Korvath.DelimitedReader.1",
       {{"Delimeter", ";"}, {"HasColumNames", "true"}, {"Zork", "1"}},
       {"unknown parameter 'Delimeter'; did you mean 'Delimiter'?",
        "unknown parameter 'HasColumNames'; did you mean 'HasColumnNames'?", "unknown parameter 'Zork'"}},
      // By the definition's name, too.
      {"Delimited Text Reader",
       {{"TitelLines", "1"}},
       {"unknown parameter 'TitelLines'; did you mean 'TitleLines'?"}},
      // The file reader knows its own names and those of the reader the source's extension chooses.
      {"Korvath.FileReader.1",
       {{"Source", "/data/x.csv"}, {"Delimiter", ";"}, {"AutoPromote", "false"}, {"Conversion", "None"}},
       {"unknown parameter 'Conversion'"}},
      {"Korvath.MultipleSourceReader.1",
       {{"Source", "/data/page.html,/data/b.csv"}, {"Conversion", "StripHTML"}, {"Delimiter", ";"}},
       {"unknown parameter 'Delimiter'"}},
      {"Korvath.FileReader.1", {{"Source", "x.csv.gz"}, {"HasColumnNames", "true"}}, {}},
      // No extension the map knows, and no default reader: only the file reader's own names.
      {"Korvath.FileReader.1", {{"Source", "noext"}, {"Delimiter", ";"}}, {"unknown parameter 'Delimiter'"}},
      {"Korvath.FileReader.1",
       {{"Source", "noext"}, {"DefaultComponent", "Delimited Text Reader"}, {"Delimiter", ";"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    auto params = given(c.params);
    // The second argument may be a ProgID or a definition's name; the table uses both.
    const quorl::ParameterCheck check = quorl::checkParameterNames(*db, c.component, *params);
    // Without this, a component that was skipped would look the same as one whose names are all
    // known, since both give an empty list.
    EXPECT_TRUE(check.checked);
    EXPECT_EQ(messages(check), c.expected);
  }
}

TEST_F(BundledDefinitions, TheFileReaderNamesTheDefinitionsItChecked) {
  // The map has no reader for this extension, so just the file reader's own definition is
  // consulted and one path is listed.
  auto params = given({{"Source", "x.unknownextension"}});
  const quorl::ParameterCheck check = quorl::checkParameterNames(*db, "Korvath.FileReader.1", *params);
  ASSERT_EQ(check.definitionPaths.size(), 1u);
  EXPECT_EQ(quorl::toUtf8(check.definitionPaths[0]), "/Readers/File Reader");
  auto lower = given({{"Source", "x.xpt"}});
  // For "x.xpt" a reader is chosen, and its definition follows the file reader's own in the list.
  const quorl::ParameterCheck chosen = quorl::checkParameterNames(*db, "Korvath.FileReader.1", *lower);
  ASSERT_EQ(chosen.definitionPaths.size(), 2u);
  EXPECT_EQ(quorl::toUtf8(chosen.definitionPaths[1]), "/Readers/XPT Reader");
}

TEST_F(BundledDefinitions, ComponentsWithoutADefinitionAreNotChecked) {
  auto params = given({{"Anything", "1"}});
  const quorl::ParameterCheck check = quorl::checkParameterNames(*db, "Korvath.Nope.1", *params);
  // A ProgID without a definition is no error. The empty list alone says nothing here, so a caller
  // has to look at the checked flag first.
  EXPECT_FALSE(check.checked);
  EXPECT_TRUE(check.unknown.empty());
}

TEST_F(BundledDefinitions, DefinitionsAreFoundByTheirProgId) {
  auto info = db->findComponentByProgId(quorl::NString("Korvath.HTMLReader.1"));
  ASSERT_TRUE(info);
  EXPECT_EQ(quorl::toUtf8(info->getName()), "HTML Reader");
  // The path is made of the folder and the definition's name.
  EXPECT_EQ(quorl::toUtf8(db->pathOf(info.get())), "/Readers/HTML Reader");
  // ProgIDs are compared with case, unlike the parameter names above, where "hascolumnnames" is
  // accepted.
  EXPECT_FALSE(db->findComponentByProgId(quorl::NString("korvath.htmlreader.1")));  // exact
  EXPECT_FALSE(db->findComponentByProgId(quorl::NString("")));
}

TEST(ParameterCheck, SeveralDefinitionsOfOneProgIdAnswerTheFirstAndNameTheOthers) {
  dbtest::TempTree tree;
  // B is written before A, so an answer in order of creation would give Second. The expected First
  // shows that the order comes from the tree instead.
  tree.write("B/second.xml", dbtest::componentXml("Second", "P.Same.1", ""));
  tree.write("A/first.xml", dbtest::componentXml("First", "P.Same.1", ""));
  auto db = quorl::CComponentDatabase::open(tree.path());
  quorl::Array<WString> others;
  auto info = db->findComponentByProgId(quorl::NString("P.Same.1"), &others);
  ASSERT_TRUE(info);
  EXPECT_EQ(quorl::toUtf8(info->getName()), "First");
  ASSERT_EQ(others.size(), 1u);
  // The other definition is given by its path in the database, which ends in the name "Second" and
  // not in the file name "second.xml".
  EXPECT_EQ(quorl::toUtf8(others[0]), "/B/Second");
}

}  // namespace
