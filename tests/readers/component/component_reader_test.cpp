// The component reader: its sources (database component and folder, XML file and directory),
// output modes, the limit on calls, and parameter records with their flags and obscured
// passwords.

#include "readers/component/component_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/component_database.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/object_transport_node.h"
#include "support/temp_tree.h"

using quorl::Array;
using quorl::Ptr;
using quorl::W;
using quorl::WString;
using testing::HasSubstr;

namespace {

// Alpha's identifier is used three times: as the definition's own identifier, as the base of its
// parameter Mode, and as the expected value of the identifier record among its data parameters.
// Empty and Beta are written without one.
const char kAlphaId[] = "{A0000000-0000-0000-0000-00000000000A}";

// Five parameters and two groups. A group yields a record just as a parameter does, so in
// parameter mode this body gives seven records; adding an entry changes the count of eight calls
// that one test expects. The mixed spellings are deliberate inputs: flags by name and by number,
// "Password" and "password", a password with and without a default.
const std::string kAlphaBody = std::string(R"(
  <parameter name="Source" type="File" flags="Required Visible" identifier="{50}"><help>Where.</help></parameter>
  <parameter name="Mode" flags="10" kind="1">
    <default>Fast</default><legal>Fast</legal><legal>Slow</legal><parent>Options</parent>
    <base>)") + kAlphaId + R"(</base>
  </parameter>
  <parameter name="Pwd" type="Password"><default>secret</default></parameter>
  <parameter name="EmptyPwd" type="password"/>
  <parameter name="Count" type="Integer"><default>4</default></parameter>
  <group name="Options" expanded="true"><member>Mode</member></group>
  <group name="Lonely" expanded="true"/>)";

// What one onProcess call left behind. The state comes from the return value and the outcome from
// the record, and they are independent: a call can withhold its record (outcome 0) and still ask
// for another call. The initial -1 keeps an outcome that was never filled in from looking like a
// withheld record.
struct Output {
  int state = 0;
  int outcome = -1;
  Ptr<quorl::CPropertyCollection> props;
  Ptr<quorl::iNode> node;
  std::string text(const char* name) const {
    quorl::iProperty* p = props->findProperty(W(name));
    return p && p->getValue() ? quorl::toUtf8(p->getValue()->getString()) : "<none>";
  }
  // Unlike text(), this has no fallback and dereferences the property and its value directly, so
  // use it just for properties that the record is expected to carry.
  bool flag(const char* name) const { return props->getProperty(W(name))->getValue()->getBoolean(); }
};

// GoogleTest builds a new fixture for each test, so the tree, database and reader are not shared
// between tests. Within a test the same reader often serves several runs: configure(), then
// onInitialize, then step() or drain(). Most of those runs start again without onFinalize, so
// onInitialize has to reset whatever the previous run left.
class ComponentReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    dbTree.write("Readers/Alpha.xml", dbtest::componentXml("Alpha", "P.Alpha.1", kAlphaBody, kAlphaId));
    dbTree.write("Readers/Empty.xml", dbtest::componentXml("Empty", "P.Empty.1", ""));
    dbTree.write("Readers/Sub/Beta.xml", dbtest::componentXml("Beta", "P.Beta.1", "<parameter name=\"X\"/>"));
    // A subfolder but no component at any depth, for the case where a folder exists yet offers
    // nothing to read.
    dbTree.makeFolder("Nothing/Deeper");
    // Ten components exceed the Maximum of 3 used later, so a run that stops after three records
    // was stopped by the limit and not by the end of the folder.
    for (int i = 0; i < 10; ++i)
      dbTree.write("Many/C" + std::to_string(i) + ".xml",
                   dbtest::componentXml("C" + std::to_string(i), "P.C.1",
                                        "<parameter name=\"A\"/><parameter name=\"B\"/>"));
    // The tree is filled before the database is opened, so no test depends on files being noticed
    // afterwards.
    db = quorl::CComponentDatabase::open(dbTree.path());
    ctx = quorl::CContext::newInstance();
    ctx->setComponentDatabase(db.get());
  }
  void set(const char* name, const std::string& value) {
    ctx->getParameters()->setString(W(name), quorl::fromUtf8(value));
  }
  // Clearing first keeps a parameter of an earlier row, such as Maximum, out of the next run;
  // extra parameters must therefore be set after this call and before onInitialize. An empty
  // sourceIs or outputWhat leaves that parameter absent, which is not the same as setting it to an
  // empty text: an absent OutputWhat is accepted, an empty one is an error. Source is set even
  // when empty.
  void configure(const char* sourceIs, const std::string& source, const char* outputWhat) {
    ctx->getParameters()->clearProperties();
    if (*sourceIs) set("SourceIs", sourceIs);
    set("Source", source);
    if (*outputWhat) set("OutputWhat", outputWhat);
  }
  Output step() {
    Output out;
    // A new record for each call, so nothing seen in one Output can be left over from the call
    // before.
    Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
    out.state = reader->onProcess(ctx.get(), record.get());
    out.outcome = record->getOutcome();
    out.props = quorl::make<quorl::CPropertyCollection>();
    out.props->merge(*record->getProperties(), true);
    out.node = record->getNode();
    return out;
  }
  /// Every call up to and including the one that answers 0.
  std::vector<Output> drain() {
    std::vector<Output> all;
    // The bound keeps a reader that never reports the end from hanging the test. Such a run
    // returns 200 entries, and the checks on the size or on the last state then fail.
    for (int i = 0; i < 200; ++i) {
      all.push_back(step());
      if (all.back().state == quorl::kStateDone) break;
    }
    return all;
  }
  // Runs both phases, because some errors are raised by onInitialize and others not until
  // onProcess. The text "no error" lets a successful run be listed in the same table as the
  // failures. Exceptions of other types pass through to GoogleTest.
  std::string failure() {
    try {
      reader->onInitialize(ctx.get());
      drain();
    } catch (const quorl::Exception& e) {
      return e.utf8();
    }
    return "no error";
  }

  // Members are destroyed in reverse order: the reader goes first, then the context, the database
  // and last the tree. Keep this order, as the context is given the database as a raw pointer and
  // the database is opened on the tree's path.
  dbtest::TempTree dbTree;
  Ptr<quorl::CComponentDatabase> db;
  Ptr<quorl::CContext> ctx;
  // Made through the class object, which allocates from the host allocator.
  Ptr<CComponentReader> reader =
      quorl::as<CComponentReader>(quorl::newInstance(CComponentReader::kValues.progId));
};

TEST_F(ComponentReaderTest, DatabaseSourcesInEachRecordMode) {
  struct Row {
    const char* source;
    const char* outputWhat;
    std::vector<std::string> records;  // "Name Path File node" of each record passed on
  };
  // An absent SourceIs selects the database, and an absent OutputWhat behaves like "Component".
  // FolderContents names the components without a node, while the AsComponents mode adds the node.
  // The comparison is ordered, so components directly in the folder must come before those in its
  // subfolder.
  const Row rows[] = {
      {"/Readers/Alpha", "", {"Alpha /Readers/Alpha <none> node"}},
      {"Readers/Alpha", "Component", {"Alpha /Readers/Alpha <none> node"}},  // Path is the resolved source
      {"/Readers",
       "FolderContents",
       {"Alpha /Readers/Alpha <none> -", "Empty /Readers/Empty <none> -", "Beta /Readers/Sub/Beta <none> -"}},
      {"/Readers",
       "foldercontentsascomponents",
       {"Alpha /Readers/Alpha <none> node", "Empty /Readers/Empty <none> node",
        "Beta /Readers/Sub/Beta <none> node"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.source) + " " + r.outputWhat);
    configure("", r.source, r.outputWhat);
    ASSERT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
    std::vector<Output> all = drain();
    std::vector<std::string> passed;
    for (const Output& o : all)
      if (o.outcome != 0)
        passed.push_back(o.text("Name") + " " + o.text("Path") + " " + o.text("File") + " " +
                         (o.node ? "node" : "-"));
    EXPECT_EQ(passed, r.records);
    // The call after the last item withholds its record and ends the run.
    EXPECT_EQ(all.back().outcome, 0);
    EXPECT_EQ(all.back().state, quorl::kStateDone);
    reader->onFinalize(ctx.get());
  }
}

TEST_F(ComponentReaderTest, ComponentRecordCarriesTheDefinitionWithoutPasswords) {
  configure("Database", "/Readers/Alpha", "Component");
  reader->onInitialize(ctx.get());
  Output o = step();
  auto* node = quorl::as<quorl::CObjectTransportNode>(o.node.get());
  // The assertions stop the test here and below, since the lines that follow dereference the
  // results of the casts.
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getClassName(), WString(quorl::KVR_ComponentTransportClassName));
  auto* info = quorl::as<quorl::iComponentInfo>(node->getObject());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->getName(), W("Alpha"));
  EXPECT_EQ(info->getParameters()->getProperty(u"Pwd")->getValue()->getString(),
            WString(quorl::KVR_QuorlScriptObscuredPasswordText));
  EXPECT_EQ(info->getParameters()->getProperty(u"Component Path")->getValue()->getString(),
            W("/Readers/Alpha"));
  // The database's own definition keeps its value.
  EXPECT_EQ(db->findComponent(u"Alpha")->getParameters()->findProperty(u"Pwd")->getValue()->getString(),
            W("secret"));
}

TEST_F(ComponentReaderTest, ParameterRecordsDescribeEveryDeclaredParameter) {
  configure("", "/Readers/Alpha", "ComponentParameters");
  reader->onInitialize(ctx.get());
  std::vector<Output> all = drain();
  ASSERT_EQ(all.size(), 8u);  // seven parameters, then the end
  std::map<std::string, const Output*> byName;
  for (const Output& o : all) byName[o.text("Name")] = &o;

  const Output& source = *byName.at("Source");
  EXPECT_EQ(source.text("Type"), "File");
  EXPECT_EQ(source.text("Help"), "Where.");
  EXPECT_EQ(source.text("Guid"), "{50}");
  EXPECT_EQ(source.text("Values"), "[]");

  struct FlagRow {
    const char* name;
    bool visible, required, hidden, multiSelect;
  };
  // Source gives its flags as words and Mode as the number 10. The number must read as visible and
  // hidden, without required or multi-select.
  for (const FlagRow& f :
       {FlagRow{"Source", true, true, false, false}, FlagRow{"Mode", true, false, true, false}}) {
    SCOPED_TRACE(f.name);
    const Output& o = *byName.at(f.name);
    EXPECT_EQ(o.flag("Visible"), f.visible);
    EXPECT_EQ(o.flag("Required"), f.required);
    EXPECT_EQ(o.flag("Hidden"), f.hidden);
    EXPECT_EQ(o.flag("MultiSelect"), f.multiSelect);
  }

  const Output& mode = *byName.at("Mode");
  EXPECT_EQ(mode.text("Values"), "Fast");  // a list of one reads as its text
  EXPECT_EQ(mode.text("LegalValues"), "[Fast, Slow]");
  EXPECT_EQ(mode.text("GroupParent"), "Options");
  EXPECT_TRUE(mode.flag("UserImpl"));
  EXPECT_TRUE(mode.flag("BaseImpl"));
  EXPECT_FALSE(source.flag("UserImpl"));
  EXPECT_FALSE(source.flag("BaseImpl"));

  // The two masks differ: a password with a default value gets one text, a password without any
  // value gets the other, so a reader of the record can still tell whether one was set.
  EXPECT_EQ(byName.at("Pwd")->text("Values"),
            quorl::toUtf8(WString(quorl::KVR_QuorlScriptObscuredPasswordText)));
  EXPECT_EQ(byName.at("EmptyPwd")->text("Values"), quorl::toUtf8(WString(quorl::KVR_ObscuredPasswordText)));

  EXPECT_EQ(byName.at("Options")->text("GroupMembers"), "Mode");
  EXPECT_TRUE(byName.at("Options")->flag("GroupExpanded"));
  // A group without members is never expanded, whatever it says of itself.
  EXPECT_EQ(byName.at("Lonely")->text("GroupMembers"), "[]");
  EXPECT_FALSE(byName.at("Lonely")->flag("GroupExpanded"));
  EXPECT_FALSE(mode.flag("GroupExpanded"));
  for (const Output& o : all)
    EXPECT_THAT(o.props->getCount() ? o.text("Values") : "", testing::Not(HasSubstr("secret")));
}

TEST_F(ComponentReaderTest, ParametersAsRecordsIsTheSameAsComponentParameters) {
  std::vector<std::string> outputs[2];
  const char* modes[] = {"ComponentParameters", "ParametersAsRecords"};
  for (int i = 0; i < 2; ++i) {
    configure("", "/Readers/Alpha", modes[i]);
    reader->onInitialize(ctx.get());
    for (const Output& o : drain()) {
      std::string line;
      // Names and values are joined in stored order, so a different order of properties fails too.
      // A record without properties adds an empty line, which makes the number of calls part of
      // the comparison.
      for (std::size_t p = 0; p < o.props->getCount(); ++p)
        line += quorl::toUtf8(o.props->getPropertyAt(p)->getName()) + "=" +
                quorl::toUtf8(o.props->getPropertyAt(p)->getValue()->getString()) + ";";
      outputs[i].push_back(line);
    }
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(ComponentReaderTest, DataParameterRecordsKeepValuesButNotPasswords) {
  configure("", "/Readers/Alpha", "ComponentDataParameters");
  reader->onInitialize(ctx.get());
  // Holds copies, not pointers, because the vector returned by drain() is gone once the loop ends.
  std::map<std::string, Output> byName;
  for (Output& o : drain())
    if (o.props->getCount()) byName[o.text("Name")] = o;
  EXPECT_EQ(byName.at("Pwd").text("Values"),
            quorl::toUtf8(WString(quorl::KVR_QuorlScriptObscuredPasswordText)));
  EXPECT_EQ(byName.at("EmptyPwd").text("Values"), quorl::toUtf8(WString(quorl::KVR_ObscuredPasswordText)));
  // The value keeps its declared type here and is not turned into text.
  EXPECT_EQ(byName.at("Count").props->getProperty(u"Values")->getValue()->getType(), quorl::kIntegerType);
  EXPECT_EQ(byName.at("Component Path").text("Values"), "/Readers/Alpha");
  EXPECT_EQ(byName.at(quorl::toUtf8(WString(quorl::KVR_ComponentGUID))).text("Values"), kAlphaId);
}

TEST_F(ComponentReaderTest, AComponentWithoutParametersWithholdsOneRecordThenMovesOn) {
  for (const char* mode : {"ComponentParameters", "ComponentDataParameters"}) {
    SCOPED_TRACE(mode);
    configure("", "/Readers/Empty", mode);
    ctx->getParameters()->setString(u"OutputWhat", W(mode));
    reader->onInitialize(ctx.get());
    Output first = step();
    if (std::string(mode) == "ComponentParameters") {
      // Withholding a record is not the end of the run. The first call uses up the component that
      // has no parameters and asks to be called again; the second finds no further component and
      // answers done.
      EXPECT_EQ(first.outcome, 0);
      EXPECT_EQ(first.state, quorl::kStateMore);
      Output second = step();
      EXPECT_EQ(second.outcome, 0);
      EXPECT_EQ(second.state, quorl::kStateDone);
    } else {
      // Its data parameters: the identifier is absent, but the database path is there.
      EXPECT_EQ(first.text("Name"), "Component Path");
    }
  }
}

TEST_F(ComponentReaderTest, MaximumCountsCallsNotComponents) {
  struct Row {
    const char* outputWhat;
    const char* source;
    std::size_t passedBeforeLimit;  // in parameter mode the limit counts parameter records
  };
  // Each source holds more than three items: ten components in /Many, seven parameter records in
  // Alpha. Alpha is a single component, so a limit that counted components would let all seven
  // through instead of three.
  for (const Row& r : {Row{"FolderContentsAsComponents", "/Many", 3},
                       Row{"ComponentParameters", "/Readers/Alpha", 3}, Row{"FolderContents", "/Many", 3}}) {
    SCOPED_TRACE(r.outputWhat);
    configure("", r.source, r.outputWhat);
    set("Maximum", "3");
    reader->onInitialize(ctx.get());
    std::vector<Output> all = drain();
    ASSERT_EQ(all.size(), 4u);  // the fourth call withholds its record and ends the run
    EXPECT_EQ(all.back().outcome, 0);
    EXPECT_EQ(all.back().state, quorl::kStateDone);
    std::size_t passed = 0;
    for (const Output& o : all) passed += o.props->getCount() ? 1 : 0;
    EXPECT_EQ(passed, r.passedBeforeLimit);
  }
}

TEST_F(ComponentReaderTest, AFolderWithNoComponentsBelowItHasNothingToRead) {
  configure("", "/Nothing", "FolderContents");
  // A database folder is examined during onInitialize, so the run is over before any call of
  // onProcess. An XML directory without matching files is reported later, by the first onProcess.
  EXPECT_EQ(reader->onInitialize(ctx.get()), quorl::kStateDone);
}

TEST_F(ComponentReaderTest, DirectoryWalkTakesXmlFilesDepthFirstAndOnce) {
  dbtest::TempTree files;
  const std::string definition = dbtest::componentXml("D", "P.D.1", "");
  files.write("b.xml", definition);
  // The extension matches in any case, so this file is taken. "xml", which has no extension, and
  // "a.xmlx" are passed over.
  files.write("a.XML", definition);
  files.write("xml", definition);
  files.write("a.xmlx", definition);
  files.write("m/c.xml", definition);
  files.write("m/n/d.xml", definition);
  files.write("z.xml", definition);
  files.link("m/up", files.root());  // a link back to the top must not loop

  configure("directory", files.root().string(), "FolderContents");
  ASSERT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
  std::vector<std::string> seen;
  for (const Output& o : drain())
    if (o.outcome != 0) seen.push_back(o.text("File").substr(files.root().string().size()));
  // Entries come in name order and a directory is entered at its own place, so everything below m
  // stands between b.xml and z.xml.
  EXPECT_EQ(seen, (std::vector<std::string>{"/a.XML", "/b.xml", "/m/c.xml", "/m/n/d.xml", "/z.xml"}));

  dbtest::TempTree none;
  none.write("readme.txt", "x");
  configure("Directory", none.path(), "");
  reader->onInitialize(ctx.get());
  Output first = step();
  EXPECT_EQ(first.outcome, 0);
  EXPECT_EQ(first.state, quorl::kStateDone);
}

TEST_F(ComponentReaderTest, FileSourceKeepsItsKindInFolderContentsMode) {
  dbtest::TempTree files;
  std::string path =
      files.write("one.xml", dbtest::componentXml("One", "P.One.1", "<parameter name=\"Q\"/>"));
  configure("FILE", path, "FolderContents");
  reader->onInitialize(ctx.get());
  std::vector<Output> all = drain();
  // One record for the file, then the call that ends the run: FolderContents does not turn a
  // single file into a folder to walk. The record carries File and no Path, the reverse of a
  // database record.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text("Name"), "One");
  EXPECT_EQ(all[0].text("File"), path);
  EXPECT_EQ(all[0].text("Path"), "<none>");

  configure("File", path, "");
  reader->onInitialize(ctx.get());
  Output component = step();
  EXPECT_EQ(component.text("File"), path);
  EXPECT_NE(component.node, nullptr);
}

TEST_F(ComponentReaderTest, Failures) {
  dbtest::TempTree files;
  // Well-formed XML whose root is not a component, so the failure comes from onProcess and not
  // from the parser.
  std::string mapFile = files.write("map.xml", "<map name=\"M\"/>");
  // The unclosed element stands on the second line, which is the line number the message has to
  // report.
  std::string broken = files.write("broken.xml", "<component name=\"x\">\n<oops>");
  struct Row {
    const char* sourceIs;
    std::string source;
    const char* outputWhat;
    // Each of these parts must occur in the message. The method named in a part shows which phase
    // raised the error.
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"", "", "", {"No component specified\nComponentReader::onInitialize: Dravelin exception caught"}},
      {"Database", "", "", {"No component specified"}},
      {"Directory", "", "", {"No XML directory specified"}},
      {"File", "", "", {"No source XML file specified"}},
      {"", "/Readers/Alpha", "Bogus", {"OutputWhat", "Bogus"}},
      {"", "/Readers/Alpha", "", {"no error"}},
      {"",
       "/Readers/Nope",
       "",
       {"Component search failed looking for '/Readers/Nope' in the database\n"
        "ComponentReader::onProcess: Dravelin exception caught"}},
      {"File", mapFile, "", {"Cannot dereference a NULL pointer\nComponentReader::onProcess"}},
      {"File", broken, "", {"broken.xml', line 2"}},
      {"Directory",
       files.path("missing"),
       "",
       {"Cannot read the directory",
        "ComponentReader::CollectXMLFiles: Dravelin exception caught\n"
        "ComponentReader::onProcess: Dravelin exception caught"}},
  };
  // The rows share one reader, so the "no error" row, which follows a rejected OutputWhat, also
  // shows that a failed onInitialize does not spoil the next run.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source + " " + r.outputWhat);
    configure(r.sourceIs, r.source, r.outputWhat);
    std::string message = failure();
    for (const std::string& part : r.expected) EXPECT_THAT(message, HasSubstr(part));
  }
  configure("", "/Readers/Alpha", "");
  set("OutputWhat", "");
  EXPECT_THAT(failure(), HasSubstr("OutputWhat"));
}

// The refusal is a null result and not an exception, so a caller has to test what clone() returns
// before using it.
TEST_F(ComponentReaderTest, CopiesAreRefused) { EXPECT_EQ(reader->clone(), nullptr); }

}  // namespace
