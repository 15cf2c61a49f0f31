// The component database: opening a folder tree, finding definitions, listing folders, keeping
// paths inside the root, and the bundled default database.

#include "quorl/component_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/constants.h"
#include "support/temp_tree.h"

using quorl::Array;
using quorl::W;
using quorl::WString;
using testing::HasSubstr;

namespace {

std::string bundledDatabase() { return std::string(DRAVELIN_SOURCE_DIR) + "/examples/database"; }

Array<WString> wlist(std::initializer_list<const char*> items) {
  Array<WString> out;
  for (const char* s : items) out.add(W(s));
  return out;
}

// Gives each test a fresh folder tree and a database opened on it. File names differ from
// component names on purpose (b.xml defines Beta), which shows that paths are built from the
// component name. Two components are called Alpha, so lookups by bare name have to choose. The
// tree is declared before db and is therefore destroyed after it.
class DatabaseTree : public testing::Test {
 protected:
  // Everything is written before open, because opening already parses the definitions: a broken
  // file makes open itself throw.
  void SetUp() override {
    tree.write("Top.xml",
               dbtest::componentXml("Top", "P.Top.1", "", "{AAAA0000-0000-0000-0000-000000000001}"));
    tree.write(
        "Readers/b.xml",
        dbtest::componentXml("Beta", "P.Beta.1", "<parameter name=\"X\"><default>1</default></parameter>"));
    tree.write("Readers/a.xml", dbtest::componentXml("Alpha", "P.Alpha.1", ""));
    tree.write("Readers/Deep/c.xml", dbtest::componentXml("Gamma", "P.Gamma.1", ""));
    tree.write("Other/Alpha.xml", dbtest::componentXml("Alpha", "P.Alpha.2", ""));
    tree.write("Readers/notes.txt", "not a definition");
    tree.makeFolder("Empty");
    // A map lives in an ordinary XML file beside the components but gets no component path.
    tree.write("maps.xml", "<map name=\"ReaderExtensionMap\"><entry key=\"csv\">Alpha</entry></map>");
    db = quorl::CComponentDatabase::open(tree.path());
  }
  dbtest::TempTree tree;
  quorl::Ptr<quorl::CComponentDatabase> db;
};

TEST_F(DatabaseTree, FindsComponentsByPathNameAndIdentifier) {
  struct Row {
    const char* text;
    const char* progId;  // empty: not found
  };
  // Text with a separator is taken as a path from the root, with or without a leading slash and
  // with either kind of slash. A bare name is searched for through the whole tree, and text in
  // braces is matched as an identifier, also without regard to case.
  const Row rows[] = {
      {"/Readers/Beta", "P.Beta.1"},
      {"Readers/Beta", "P.Beta.1"},
      {"\\Readers\\Deep\\Gamma", "P.Gamma.1"},
      {"/Readers/beta", "P.Beta.1"},  // the component name is found with A to Z folded
      {"/readers/Beta", ""},          // folder names are exact
      {"Beta", "P.Beta.1"},
      {"beta", "P.Beta.1"},
      {"{aaaa0000-0000-0000-0000-000000000001}", "P.Top.1"},
      {"/Other/Alpha", "P.Alpha.2"},
      {"Alpha", "P.Alpha.2"},  // by name: the first in walk order (Other before Readers)
      {"/Readers/Missing", ""},
      {"", ""},
      {"../Readers/Beta", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    quorl::Ptr<quorl::iComponentInfo> info = db->findComponent(W(r.text));
    if (*r.progId == 0) {
      EXPECT_FALSE(info);
    } else {
      // This has to be an ASSERT, since using an empty Ptr on the next line would throw and hide
      // which check failed.
      ASSERT_TRUE(info);
      EXPECT_EQ(info->getProgId().str(), r.progId);
    }
  }
}

TEST_F(DatabaseTree, FindComponentHandsOutCopies) {
  quorl::Ptr<quorl::iComponentInfo> first = db->findComponent(u"Beta");
  first->getParameters()->setString(u"X", u"changed");
  quorl::Ptr<quorl::iComponentInfo> second = db->findComponent(u"Beta");
  // The value is still the "1" written in SetUp, so a caller that edits its parameters can't alter
  // what later callers receive.
  EXPECT_EQ(second->getParameters()->getProperty(u"X")->getValue()->getString(), W("1"));
}

TEST_F(DatabaseTree, ListsFoldersInNameOrder) {
  Array<WString> names;
  db->listFolder(u"/Readers", names, 0);
  // Only the folder's own components appear, so Gamma in Readers/Deep is absent. The order follows
  // the component names, and the same array is reused below because each listing replaces its
  // contents.
  EXPECT_EQ(names, wlist({"Alpha", "Beta"}));
  db->listSubfolders(u"/", names);
  EXPECT_EQ(names, wlist({"Empty", "Other", "Readers"}));
  db->listSubfolders(u"Readers", names);
  EXPECT_EQ(names, wlist({"Deep"}));
  db->listFolder(u"/Empty", names, 0);
  EXPECT_TRUE(names.empty());
  // A path that climbs above the root gives an empty list rather than an exception.
  db->listFolder(u"/Readers/../..", names, 0);
  EXPECT_TRUE(names.empty());
  // The walk takes a folder's own components before those of its subfolders, so /Top comes first
  // and /Readers/Beta precedes /Readers/Deep/Gamma. This order also decides which Alpha a bare
  // name finds.
  EXPECT_EQ(db->componentPaths(),
            wlist({"/Top", "/Other/Alpha", "/Readers/Alpha", "/Readers/Beta", "/Readers/Deep/Gamma"}));
}

TEST_F(DatabaseTree, ResolvesPathsAndLocations) {
  WString out;
  // Resolving drops empty and "." segments and adds the leading slash. It works for folders too,
  // as the next call shows, where the trailing slash goes, but the target must exist.
  EXPECT_TRUE(db->resolvePath(u"Readers//Deep/./Gamma", out, false));
  EXPECT_EQ(out, W("/Readers/Deep/Gamma"));
  EXPECT_TRUE(db->resolvePath(u"Readers/Deep/", out, false));
  EXPECT_EQ(out, W("/Readers/Deep"));
  EXPECT_FALSE(db->resolvePath(u"/Nowhere", out, false));
  EXPECT_FALSE(db->resolvePath(u"/../outside", out, false));

  Array<WString> others;
  WString location;
  // The first match in walk order becomes the location and the remaining ones go to others, so a
  // caller can tell that the name was ambiguous.
  EXPECT_TRUE(db->resolveComponentLocation(u"Alpha", location, true, others));
  EXPECT_EQ(location, W("/Other/Alpha"));
  EXPECT_EQ(others, wlist({"/Readers/Alpha"}));
  EXPECT_FALSE(db->resolveComponentLocation(u"Nothing", location, true, others));
  // A failed search clears the location, which still held /Other/Alpha from the call before.
  EXPECT_TRUE(location.empty());
}

TEST_F(DatabaseTree, MapsAreFoundByNameAndKeysWithoutRegardToCase) {
  quorl::iPropertyCollection* map = db->getMap(quorl::KVR_ReaderExtensionMap);
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->findProperty(u"CSV"), nullptr);
  EXPECT_EQ(map->findProperty(u"CSV")->getValue()->getString(), W("Alpha"));
  EXPECT_EQ(db->getMap(u"NoSuchMap"), nullptr);
}

TEST(DatabaseOpen, LinksLeavingTheRootOrLoopingAreNotFollowed) {
  dbtest::TempTree outside;
  outside.write("Secret.xml", dbtest::componentXml("Secret", "P.Secret.1", ""));
  dbtest::TempTree tree;
  tree.write("In/Inner.xml", dbtest::componentXml("Inner", "P.Inner.1", ""));
  // Following this link would find Inner again as /In/Loop/Inner, then once more a level deeper,
  // without end.
  tree.link("In/Loop", tree.root() / "In");
  tree.link("Escape", outside.root());
  quorl::Ptr<quorl::CComponentDatabase> db = quorl::CComponentDatabase::open(tree.path());
  EXPECT_FALSE(db->findComponent(u"Secret"));
  // Both links are skipped without making open fail, and Inner is listed once.
  EXPECT_EQ(db->componentPaths(), wlist({"/In/Inner"}));
}

TEST(DatabaseOpen, FailsForAMissingFolderAndForABrokenFile) {
  try {
    quorl::CComponentDatabase::open("/nonexistent/dravelin-db");
    // Reached only if open didn't throw. The try block is used instead of EXPECT_THROW because the
    // message is checked as well.
    FAIL();
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("Cannot open the component database '/nonexistent/dravelin-db'"));
  }
  dbtest::TempTree tree;
  // The parameter element is still open when </component> arrives on the third line, and that is
  // the line the message must name.
  tree.write("Sub/bad.xml", "<component name=\"x\">\n<parameter name=\"a\">\n</component>\n");
  try {
    quorl::CComponentDatabase::open(tree.path());
    FAIL();
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("bad.xml', line 3"));
  }
}

TEST(BundledDatabase, HasADefinitionForEveryComponentOfTheLibrary) {
  quorl::Ptr<quorl::CComponentDatabase> db = quorl::CComponentDatabase::open(bundledDatabase());
  const char* progIds[] = {"Korvath.ComponentReader.1",
                           "Korvath.DataCacheIO.1",
                           "Korvath.DelimitedReader.1",
                           "Korvath.FileReader.1",
                           "Korvath.HTMLReader.1",
                           "Korvath.LearnedModelReader.1",
                           "Korvath.MultipleSourceReader.1",
                           "Korvath.TextReader.1",
                           "Korvath.XLSReader.1",
                           "Korvath.XMLReader.1",
                           "Korvath.XPTReader.1"};
  Array<WString> paths = db->componentPaths();
  for (const char* progId : progIds) {
    SCOPED_TRACE(progId);
    bool found = false;
    // Once a match is found, the || skips the remaining lookups. The result is used without a null
    // check, which relies on lookup accepting each path that componentPaths returns.
    for (const WString& p : paths) found = found || db->lookup(p)->getProgId().str() == progId;
    EXPECT_TRUE(found);
  }
  for (const WString& p : paths) {
    SCOPED_TRACE(quorl::toUtf8(p));
    const quorl::CComponentInfo* info = db->lookup(p);
    // Comparing pointers rather than contents also catches duplicates: if two definitions shared
    // an identifier, the lookup could return only one of them and the other would fail here.
    EXPECT_TRUE(info->getIdentifier().startsWith(W("{")));
    // Every definition is reachable by its identifier too.
    EXPECT_EQ(db->lookup(info->getIdentifier()), info);
  }
  // Names containing blanks and parentheses must work as bare names just as they are written.
  EXPECT_NE(db->lookup(u"Delimited Text Reader"), nullptr);
  EXPECT_NE(db->lookup(u"Run Excel Reader(on Server)"), nullptr);
}

TEST(BundledDatabase, ExtensionMapNamesExistingReaders) {
  quorl::Ptr<quorl::CComponentDatabase> db = quorl::CComponentDatabase::open(bundledDatabase());
  quorl::iPropertyCollection* map = db->getMap(quorl::KVR_ReaderExtensionMap);
  ASSERT_NE(map, nullptr);
  for (const char* ext :
       {"csv", "tsv", "tab", "txt", "text", "htm", "html", "xml", "cml", "xpt", "xls", "xlsx", "csv.gz"}) {
    SCOPED_TRACE(ext);
    quorl::iProperty* entry = map->findProperty(W(ext));
    ASSERT_NE(entry, nullptr);
    // The map stores component names as plain text, so renaming a reader without updating its
    // entries would break the link; looking up each value reveals that.
    EXPECT_NE(db->lookup(entry->getValue()->getString()), nullptr);
  }
}

}  // namespace
