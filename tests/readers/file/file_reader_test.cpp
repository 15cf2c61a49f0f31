// The file reader and the multiple source reader: choosing the reader by extension, handing
// parameters over, forwarding the lifecycle and keyed lookup, and their messages.

#include "readers/file/file_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/component_database.h"
#include "quorl/constants.h"
#include "readers/file/multiple_source_reader.h"
#include "support/temp_tree.h"
#include "support/test_components.h"

using quorl::Array;
using quorl::Ptr;
using quorl::W;
using quorl::WString;
using testing::HasSubstr;

namespace {

// Passes everything to a real database and notes the look-ups made.
class LoggingDatabase : public quorl::iComponentDatabase {
 public:
  // Keeps a counted reference to the real database. With withMap false the map is withheld, which
  // imitates a database that has none.
  explicit LoggingDatabase(quorl::CComponentDatabase* db, bool withMap = true) : db_(db), withMap_(withMap) {}
  quorl::iPropertyCollection* getMap(const WString& name) override {
    // Counted before the map is withheld or passed on, so a test can tell "asked and got nothing"
    // from "not asked".
    ++mapRequests;
    return withMap_ ? db_->getMap(name) : nullptr;
  }
  void listFolder(const WString& f, Array<WString>& n, int flags) override { db_->listFolder(f, n, flags); }
  void listSubfolders(const WString& f, Array<WString>& n) override { db_->listSubfolders(f, n); }
  bool resolveComponentLocation(const WString& i, WString& l, bool f, Array<WString>& o) override {
    return db_->resolveComponentLocation(i, l, f, o);
  }
  bool resolvePath(const WString& t, WString& o, bool f) override { return db_->resolvePath(t, o, f); }
  Ptr<quorl::iComponentInfo> findComponent(const WString& text) override {
    // Noted before the search, so names that find no component are in the list too, in the order
    // they were tried.
    lookups.add(text);
    return db_->findComponent(text);
  }
  Array<WString> lookups;
  int mapRequests = 0;

 private:
  Ptr<quorl::CComponentDatabase> db_;
  bool withMap_;
};

// The definition the recording reader is stored with. Defaults such as "keep", "Tab" and "2"
// differ from the values the tests set, so what the reader saw tells whether a value was handed
// over or the default stood.
const char kRecorderParams[] = R"(
  <parameter name="Source" type="File"/>
  <parameter name="Delimiter"><default>Tab</default></parameter>
  <parameter name="Secret" flags="Hidden"><default>keep</default></parameter>
  <parameter name="Shown" flags="10"><default>old</default></parameter>
  <parameter name="Count" type="Integer"><default>2</default></parameter>
  <parameter name="Fail" type="Boolean"><default>false</default></parameter>)";

class FileReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    dbtest::registerTestComponents();
    // The log is shared by the tests of this program, so counts and parameters of an earlier test
    // must be dropped first.
    dbtest::readerLog().reset();
    tree.write("Readers/Recorder.xml",
               dbtest::componentXml("Recording Reader", dbtest::kRecordingReaderProgId, kRecorderParams));
    tree.write("Readers/Plain.xml", dbtest::componentXml("Plain Reader", dbtest::kPlainReaderProgId,
                                                         "<parameter name=\"Source\"/>"));
    // Named in the form "<extension> Reader", the name tried when the map has no entry for an
    // extension; txt is left out of the map below for that reason.
    tree.write("Readers/Txt.xml", dbtest::componentXml("txt Reader", dbtest::kPlainReaderProgId, ""));
    // "old" points to a component that is not in the tree, so its look-up fails and the next
    // choice has to be tried.
    tree.write("Map.xml",
               "<map name=\"ReaderExtensionMap\"><entry key=\"gz\">Recording Reader</entry>"
               "<entry key=\"csv\">Recording Reader</entry><entry key=\"dat\">Plain Reader</entry>"
               "<entry key=\"old\">Retired Reader</entry></map>");
    // Opened after the component and map files have been written, so that they are there to be
    // found.
    real = quorl::CComponentDatabase::open(tree.path());
    useDatabase(true);
  }
  // Replaces the context as well as the logging database: parameters set earlier are lost and the
  // log starts empty. Call it before set().
  void useDatabase(bool withMap) {
    db = quorl::make<LoggingDatabase>(real.get(), withMap);
    ctx = quorl::CContext::newInstance();
    ctx->setComponentDatabase(db.get());
  }
  // Components are made through their class objects, which allocate from the host allocator.
  template <class T = CFileReader>
  static Ptr<T> create() {
    return quorl::as<T>(quorl::newInstance(T::kValues.progId));
  }
  Ptr<CFileReader> makeReader() { return create<CFileReader>(); }
  void set(const char* name, const char* value) { ctx->getParameters()->setString(W(name), W(value)); }
  // Looks at the parameters the recording reader had when it was initialised, not at the context's
  // current ones. Null means the name was not among them; it needs an initialisation that reached
  // that reader.
  quorl::Value* seen(const char* name) {
    quorl::iProperty* p = dbtest::readerLog().initParams->findProperty(W(name));
    return p ? p->getValue() : nullptr;
  }
  // Answers the message of a failed onInitialize or "no error". It does not finalise the reader,
  // so the same one may be started again by the next call.
  std::string failure(quorl::iComponent& reader) {
    try {
      reader.onInitialize(ctx.get());
    } catch (const quorl::Exception& e) {
      return e.utf8();
    }
    return "no error";
  }

  // Declared first and so destroyed last, after the database that was opened on its path.
  dbtest::TempTree tree;
  Ptr<quorl::CComponentDatabase> real;
  Ptr<LoggingDatabase> db;
  Ptr<quorl::CContext> ctx;
};

TEST_F(FileReaderTest, ChoosesTheReaderByExtensionLongestFirst) {
  struct Row {
    const char* source;
    const char* chosen;
    std::vector<const char*> lookups;
  };
  // For set.sdf.gz the longest extension sdf.gz is not in the map, so "sdf.gz Reader" is tried and
  // missed; then gz is mapped and found. For x.old the mapped "Retired Reader" and then "old
  // Reader" are missed, which leaves DefaultComponent. DATA.CSV shows that case is ignored.
  const Row rows[] = {
      {"C:\\data\\set.sdf.gz", "Recording Reader", {"sdf.gz Reader", "Recording Reader"}},
      {"/data/a.csv", "Recording Reader", {"Recording Reader"}},
      {"a.csv,b.csv", "Recording Reader", {"Recording Reader"}},
      {"DATA.CSV", "Recording Reader", {"Recording Reader"}},
      {"notes.txt", "txt Reader", {"txt Reader"}},
      {"x.old",
       "Recording Reader",
       {"Retired Reader", "old Reader", "Recording Reader"}},  // falls to the default
      {"noextension", "Recording Reader", {"Recording Reader"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    useDatabase(true);
    set("Source", r.source);
    set("DefaultComponent", "Recording Reader");
    Ptr<CFileReader> reader = makeReader();
    reader->onInitialize(ctx.get());
    EXPECT_EQ(reader->componentName(), W(r.chosen));
    Array<WString> expected;
    for (const char* l : r.lookups) expected.add(W(l));
    // Compares the whole list, so a needless extra look-up fails the test just as a wrong order
    // does.
    EXPECT_EQ(db->lookups, expected);
    reader->onFinalize(ctx.get());
  }
}

TEST_F(FileReaderTest, SourceListIsHandedOverAsItStands) {
  set("Source", "a.csv,b.csv");
  Ptr<CFileReader> reader = makeReader();
  reader->onInitialize(ctx.get());
  auto* source = quorl::as<quorl::StringArrayValue>(seen("Source"));
  ASSERT_NE(source, nullptr);
  // The list stays one element, "a.csv,b.csv"; taking it apart is left to the reader that receives
  // it.
  EXPECT_EQ(source->getArray(), Array<WString>{W("a.csv,b.csv")});
}

TEST_F(FileReaderTest, FallbacksAndTheirMessages) {
  struct Row {
    const char* source;
    const char* defaultComponent;
    const char* sourceComponent;
    const char* expected;
  };
  const Row rows[] = {
      {"a.sdf.gz2", "", "",
       "Cannot choose a reader for \"a.sdf.gz2\": no reader is known for the extension \".gz2\"; name one "
       "with "
       "DefaultComponent"},
      {"a.zzz", "Missing Reader", "", "Could not create default reader component 'Missing Reader'"},
      {"a.zzz", "", "Missing Reader", "Could not create default reader component 'Missing Reader'"},
      {"a.zzz", "", "Plain Reader", ""},
      {"", "", "", "Cannot choose a reader for \"\": the source is empty"},
      {"-", "", "", "Cannot choose a reader for \"-\": standard input has no extension to tell its kind"},
  };
  // One reader serves all rows: a failed initialisation must leave it able to start again with
  // other parameters, as the succeeding fourth row requires.
  Ptr<CFileReader> reader = makeReader();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    set("Source", r.source);
    set("DefaultComponent", r.defaultComponent);
    set("SourceComponent", r.sourceComponent);
    std::string message = failure(*reader);
    // An empty expected text marks the row that must succeed, where SourceComponent names the
    // fallback while DefaultComponent is empty. An empty value therefore counts as none given.
    if (*r.expected) {
      EXPECT_THAT(message, HasSubstr(r.expected));
      EXPECT_THAT(message, HasSubstr("CFileReader::onInitialize: Dravelin exception caught"));
    } else {
      EXPECT_EQ(message, "no error");
      EXPECT_EQ(reader->componentName(), W("Plain Reader"));
    }
  }
}

TEST_F(FileReaderTest, DatabaseAndMapMissing) {
  // Comes before the parameters are set, because it puts a new context in place.
  useDatabase(false);
  set("Source", "a.csv");
  Ptr<CFileReader> reader = makeReader();
  EXPECT_THAT(
      failure(*reader),
      HasSubstr(
          "The file reader could not load the 'ReaderExtension' map for resolving filename extensions.  "
          "Please contact Korvath."));

  // Without extension matching the map is not even asked for.
  set("UseSourceExtension", "false");
  set("DefaultComponent", "Recording Reader");
  // The failed attempt above has already asked for the map, so the count starts again for the run
  // that must not ask.
  db->mapRequests = 0;
  EXPECT_EQ(failure(*reader), "no error");
  EXPECT_EQ(db->mapRequests, 0);

  ctx->setComponentDatabase(nullptr);
  EXPECT_THAT(failure(*reader), HasSubstr("Couldn't open Component Database"));
}

TEST_F(FileReaderTest, HandsOverVisibleNonEmptyValuesAsStringArrays) {
  set("Source", "a.csv");
  set("Secret", "overwritten?");  // Hidden and not Visible: never overwritten
  set("Shown", "new");            // flags 10, Visible and Hidden: handed over
  set("Delimiter", "");           // empty: the reader keeps its default
  set("Undeclared", "x");         // the definition does not have it
  // An integer value, to show that the type is not kept: it arrives as a string array holding "1"
  // and replaces the default 2.
  ctx->getParameters()->adoptValue(u"Count", quorl::make<quorl::IntegerValue>(1));
  ctx->getParameters()->adoptValue(u"SortSources", quorl::make<quorl::BooleanValue>(false));
  Ptr<CFileReader> reader = makeReader();
  reader->onInitialize(ctx.get());

  // The reader sees its own default "keep" and not the text set above, so a caller cannot change a
  // hidden parameter this way.
  EXPECT_EQ(seen("Secret")->getString(), W("keep"));
  EXPECT_EQ(seen("Shown")->getType(), quorl::kStringArrayType);
  EXPECT_EQ(seen("Shown")->getString(), W("new"));
  EXPECT_EQ(seen("Delimiter")->getString(), W("Tab"));
  EXPECT_EQ(seen("Undeclared"), nullptr);
  EXPECT_EQ(seen("Count")->getType(), quorl::kStringArrayType);
  EXPECT_EQ(seen("Count")->getString(), W("1"));
  // SortSources goes over unchanged, whether or not the definition declares it.
  ASSERT_NE(seen("SortSources"), nullptr);
  // Still a Boolean, unlike Count above, which was turned into a string array.
  EXPECT_EQ(seen("SortSources")->getType(), quorl::kBooleanType);
}

TEST_F(FileReaderTest, AutoPromoteTakesMissingValuesFromTheGlobals) {
  set("Source", "a.csv");
  // Delimiter is in the globals alone, while Shown is there and in the reader's own parameters, so
  // the two show both missing and overridden values.
  ctx->getGlobalProperties()->setString(u"Delimiter", u"Comma");
  ctx->getGlobalProperties()->setString(u"Shown", u"global");
  set("Shown", "own");
  Ptr<CFileReader> reader = makeReader();
  reader->onInitialize(ctx.get());
  EXPECT_EQ(seen("Delimiter")->getString(), W("Tab"));  // not promoted without AutoPromote

  set("AutoPromote", "true");
  // Started a second time without onFinalize between; the parameters must be gathered anew, or the
  // change of AutoPromote would have no effect.
  reader->onInitialize(ctx.get());
  EXPECT_EQ(seen("Delimiter")->getString(), W("Comma"));
  EXPECT_EQ(seen("Shown")->getString(), W("own"));  // the reader's own value wins
}

TEST_F(FileReaderTest, ForwardsTheLifecycleWithTheReadersParametersCurrent) {
  set("Source", "a.csv");
  set("Count", "2");
  Ptr<CFileReader> reader = makeReader();
  EXPECT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
  // The reader chosen is the one a host asks how far the reading has come.
  ASSERT_NE(reader->workingComponent(), nullptr);
  // Both sides are cast to the common base Object, so the comparison is of whole objects and not
  // of differently placed interface parts.
  EXPECT_NE(static_cast<quorl::Object*>(reader->workingComponent()),
            static_cast<quorl::Object*>(reader.get()));
  Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
  record->getProperties()->setString(u"Incoming", u"i");
  EXPECT_EQ(reader->onProcess(ctx.get(), record.get()), quorl::kStateMore);
  // Count is 2, so the second call is the last one and answers done with its record filled: Line
  // is then 2.
  EXPECT_EQ(reader->onProcess(ctx.get(), record.get()), quorl::kStateDone);
  EXPECT_EQ(record->getProperties()->getProperty(u"Line")->getValue()->getInteger(), 2);
  auto& log = dbtest::readerLog();
  // During onProcess the reader sees the properties of the incoming record together with its own
  // parameters, here Incoming and Secret.
  EXPECT_NE(log.processParams->findProperty(u"Incoming"), nullptr);
  EXPECT_NE(log.processParams->findProperty(u"Secret"), nullptr);
  // The file reader's own parameters are current again after each call.
  EXPECT_EQ(ctx->getParameters()->findProperty(u"Secret"), nullptr);
  reader->onFinalize(ctx.get());
  EXPECT_EQ(log.finalizeCalls, 1);
  // onFinalize lets go of the chosen reader, which is why the onProcess call below has nothing to
  // forward to and must throw.
  EXPECT_EQ(reader->workingComponent(), nullptr);
  try {
    reader->onProcess(ctx.get(), record.get());
    // Reached when nothing was thrown; it fails the test and returns from it.
    FAIL();
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("Process() called without the component being created.  Contact Korvath\n"
                                    "CFileReader::onProcess: Dravelin exception caught"));
  }
}

TEST_F(FileReaderTest, KeyedLookupIsForwardedOrRefused) {
  set("Source", "a.csv");
  Ptr<CFileReader> reader = makeReader();
  Array<WString> keys{W("Id")};
  quorl::ClassTag keyType("quorl.StringValue");
  // No onInitialize comes before this: the call chooses the reader from Source and starts it, as
  // the single entry in initCalls confirms.
  reader->createIndex(ctx.get(), keys, true, keyType, false, true);  // initialises the reader itself
  auto& log = dbtest::readerLog();
  EXPECT_EQ(log.initCalls, 1);
  EXPECT_EQ(log.keyNames, keys);
  Array<Ptr<quorl::iDataRecord>> out;
  EXPECT_EQ(reader->getDataByKey(ctx->getParameters(), out), quorl::iIndexData::kMatched);
  EXPECT_EQ(out.size(), 1u);

  set("Source", "a.dat");  // the plain reader has no keyed lookup
  const char* refusal =
      "The underlying component doesnt't support indexed lookup.  Try specififying a different component "
      "type for "
      "reading the data.";
  try {
    // The same file reader is used again with a changed Source, so it has to choose anew and may
    // not go on with the recording reader that it indexed before.
    reader->createIndex(ctx.get(), keys, true, keyType, false, true);
    FAIL();
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(),
                HasSubstr(std::string(refusal) + "\nCFileReader::createIndex: Dravelin exception caught"));
  }
  try {
    // Even after the refused createIndex, the index made for a.csv may not answer; the lookup is
    // refused with the same words.
    reader->getDataByKey(ctx->getParameters(), out);
    FAIL();
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr(std::string(refusal) + "\nCFileReader::getDataByKey"));
  }
}

TEST_F(FileReaderTest, FailuresOfTheUnderlyingReaderCarryTheContextLine) {
  set("Source", "a.csv");
  set("Fail", "true");
  Ptr<CFileReader> reader = makeReader();
  // Fail is declared by the definition and so reaches the recording reader, which throws. Its own
  // text comes first, and the file reader adds its context line below.
  EXPECT_THAT(failure(*reader),
              HasSubstr("told to fail\nCFileReader::onInitialize: Dravelin exception caught"));
}

TEST_F(FileReaderTest, MultipleSourceReaderAnswersNeitherTheFileReaderTagNorItsIndex) {
  Ptr<CMultipleSourceReader> multi = create<CMultipleSourceReader>();
  EXPECT_EQ(multi->getAs(CMultipleSourceReader::classTag()), static_cast<void*>(multi.get()));
  // The multiple source reader does not offer keyed lookup, so a host that asks for the interface
  // gets null and not an object that would refuse later.
  EXPECT_EQ(multi->getAs(quorl::iIndexData::classTag()), nullptr);
  EXPECT_EQ(multi->getAs(CFileReader::classTag()), nullptr);
  EXPECT_NE(multi->getAs(quorl::iComponent::classTag()), nullptr);
  Ptr<CFileReader> file = makeReader();
  EXPECT_EQ(file->getAs(quorl::iIndexData::classTag()), static_cast<quorl::iIndexData*>(file.get()));

  set("Source", "a.csv");
  EXPECT_EQ(multi->onInitialize(ctx.get()), quorl::kStateMore);
  multi->onFinalize(ctx.get());
  set("Source", "a.zzz");
  // The failure passes through both readers, each adding a line: the inner file reader first, the
  // outer one after it.
  EXPECT_THAT(failure(*multi), HasSubstr("CFileReader::onInitialize: Dravelin exception caught\n"
                                         "CMultipleSourceReader::onInitialize: Dravelin exception caught"));
}

TEST_F(FileReaderTest, CopiesAreRefused) {
  Ptr<CFileReader> file = makeReader();
  Ptr<CMultipleSourceReader> multi = create<CMultipleSourceReader>();
  // A null answer is how a copy is refused here; nothing is thrown, so callers of clone must test
  // for it.
  EXPECT_EQ(file->clone(), nullptr);
  EXPECT_EQ(multi->clone(), nullptr);
}

}  // namespace
