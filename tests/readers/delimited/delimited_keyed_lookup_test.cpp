// The delimited reader as the lookup side of a join: index creation over one source or several,
// look-ups by key, and the index file beside the source.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <memory>
#include <thread>

#include "quorl/node.h"
#include "reader_harness.h"
#include "readers/delimited/key_column_scanner.h"

using namespace delimited_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Texts = std::vector<std::string>;

// Wraps one reader and one context for a test: index() loads the parameters and builds the index,
// key() makes a key record, matches() walks the answers and textOf() flattens one property to
// text. Reader and context last as long as the Lookup, so a second index() call works on the same
// reader, while a new Lookup starts with a reader that has indexed nothing yet.
struct Lookup {
  quorl::Ptr<CDelimitedReader> reader = newReader();
  quorl::Ptr<quorl::CContext> context = quorl::CContext::newInstance();

  // Sources have a column names line unless the parameters say otherwise.
  void index(Params params, std::initializer_list<const char*> keys, bool listType = false,
             const quorl::ClassTag& type = quorl::StringValue::classTag()) {
    // An explicit HasColumnNames wins, whether true or false. The default is added only when the
    // name is missing, so the reader never gets two entries for it from here. params is a copy,
    // and the caller's list stays as it was.
    bool named = false;
    for (const auto& p : params) named = named || p.first == "HasColumnNames";
    if (!named) params.push_back({"HasColumnNames", "true"});
    // createIndex receives no parameters of its own, just the context, so Source and the other
    // settings must be in the context before the call.
    context->setParameters(makeParams(params).get());
    quorl::Array<quorl::WString> names;
    for (const char* k : keys) names.push_back(quorl::fromUtf8(k));
    // listType decides what several names mean. When false they form one key and each must be a
    // column of the source; when true each name is a key of its own and names the source lacks are
    // passed over.
    reader->createIndex(context.get(), names, false, type, true, listType);
  }
  static quorl::Ptr<quorl::CPropertyCollection> key(const Params& props) { return makeParams(props); }

  // The text of one property of each match, taken one by one until getNextDataByKey answers 3.
  Texts matches(const Params& props, const char* property, int* last = nullptr) {
    auto k = key(props);
    Texts out;
    // The bound keeps a cursor that never reports its end from hanging the run. A key with 100 or
    // more matches would be cut off at 100 texts, and last would then stay unset.
    for (int guard = 0; guard < 100; ++guard) {
      // Declared inside the loop, so each answer is released before the next is asked for. That is
      // fine here because textOf has already copied the text out.
      quorl::Ptr<quorl::iDataRecord> record;
      int r = reader->getNextDataByKey(k.get(), record);
      // Any result but kMatched ends the walk. It goes to last so that a caller can tell the end
      // after some matches from no match and from no usable key, which all leave the loop the same
      // way.
      if (r != quorl::iIndexData::kMatched) {
        if (last) *last = r;
        break;
      }
      out.push_back(textOf(*record, property));
    }
    return out;
  }
  // A record's value: from its node (one source) or its own properties (several sources).
  static std::string textOf(quorl::iDataRecord& record, const char* property) {
    quorl::iPropertyCollection* props =
        record.hasNode() ? record.getNode()->getNodeProperties() : record.getProperties();
    quorl::iProperty* p = props->findProperty(quorl::fromUtf8(property));
    // The marker separates a property that is not there from one that is there with an empty text
    // or no values, both of which give "".
    if (!p) return "<absent>";
    std::string out;
    // Several values of one property are joined with a bar, so values b and c read as "b|c" and
    // stay distinct from two separate matches.
    for (std::size_t i = 0; i < p->getValueCount(); ++i) {
      if (i) out += '|';
      out += quorl::toUtf8(p->getValueAt(i)->getString());
    }
    return out;
  }
};

// Gives back the text of the exception so that a test can match parts of it. If nothing is thrown,
// the fixed text returned instead makes those substring checks fail. Exceptions of other types
// pass through to the test framework.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const quorl::Exception& e) {
    return e.utf8();
  }
  return "(no failure)";
}

}  // namespace

TEST(DelimitedKeyedLookupTest, KeyNameMatchesColumnNameInAnyCaseAndIteratesToTheEnd) {
  ScratchDir dir;
  Lookup l;
  l.index({{"Source", dir.write("a.csv", "id,name\n1,ann\n2,bob\n3,cy\n")}, {"HasColumnNames", "true"}},
          {"ID"});
  auto k = Lookup::key({{"ID", "2"}});
  // The count is asked before the walk, and the walk below still yields bob.
  EXPECT_EQ(l.reader->getDataCountByKey(k.get()), 1);
  int last = -1;
  EXPECT_THAT(l.matches({{"ID", "2"}}, "name", &last), ElementsAre("bob"));
  // One match came first, so the walk ends with kNoFurtherMatch. The value 9 below has no line at
  // all and ends at once with kNoMatch.
  EXPECT_EQ(last, quorl::iIndexData::kNoFurtherMatch);
  EXPECT_THAT(l.matches({{"id", "9"}}, "name", &last), ElementsAre());
  EXPECT_EQ(last, quorl::iIndexData::kNoMatch);
  // A key record without the key property yields no key.
  EXPECT_THAT(l.matches({{"other", "2"}}, "name", &last), ElementsAre());
  EXPECT_EQ(last, quorl::iIndexData::kNoKey);
  quorl::Array<quorl::Ptr<quorl::iDataRecord>> all;
  auto three = Lookup::key({{"id", "3"}});
  // getDataByKey hands over the matches in one array instead of one per call, and reports kMatched
  // when there are some.
  ASSERT_EQ(l.reader->getDataByKey(three.get(), all), quorl::iIndexData::kMatched);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(Lookup::textOf(*all[0], "name"), "cy");
}

TEST(DelimitedKeyedLookupTest, DuplicateKeysComeBackInFileOrderAndTheCursorRestartsForANewKey) {
  ScratchDir dir;
  Lookup l;
  l.index({{"Source", dir.write("d.csv", "k,v\na,1\nb,2\na,3\na,4\n")}}, {"k"});
  auto a = Lookup::key({{"k", "a"}});
  auto b = Lookup::key({{"k", "b"}});
  quorl::Ptr<quorl::iDataRecord> r;
  ASSERT_EQ(l.reader->getNextDataByKey(a.get(), r), quorl::iIndexData::kMatched);
  EXPECT_EQ(Lookup::textOf(*r, "v"), "1");
  // The key changes while two of the three lines for a are still unread; the answer must be the
  // line for b, not the next a.
  ASSERT_EQ(l.reader->getNextDataByKey(b.get(), r), quorl::iIndexData::kMatched);
  EXPECT_EQ(Lookup::textOf(*r, "v"), "2");
  // Going back to a starts at its first line again, so the result is 1, 3, 4 and not the remaining
  // 3, 4.
  EXPECT_THAT(l.matches({{"k", "a"}}, "v"), ElementsAre("1", "3", "4"));
  // resetKey answers kNoKey because no key is current afterwards. The next walk begins at the
  // first match again.
  EXPECT_EQ(l.reader->resetKey(), quorl::iIndexData::kNoKey);
  EXPECT_THAT(l.matches({{"k", "a"}}, "v"), ElementsAre("1", "3", "4"));
}

TEST(DelimitedKeyedLookupTest, ColumnKeysWithoutColumnNames) {
  ScratchDir dir;
  const std::string file = dir.write("n.csv", "1,ann\n2,bob\n");
  Lookup l;
  // Without names in the source, columns are called Column<n>, counted from 1 and matched in any
  // case: column2 holds ann and bob, and bob leads to the 2 in Column1. The first line is data
  // here.
  l.index({{"Source", file}, {"HasColumnNames", "false"}, {"Delimiter", "comma"}}, {"column2"});
  EXPECT_THAT(l.matches({{"column2", "bob"}}, "Column1"), ElementsAre("2"));

  // Each row gives a key name that cannot be resolved and a part of the expected message. Column0
  // fails because numbering starts at 1, Columnx because no number follows. With the list type a
  // bad name is merely passed over, so the failure is that no key remains.
  struct Row {
    const char* key;
    bool listType;
    const char* failure;
  } rows[] = {
      {"name", false,
       "Cannot join against delimited file with no column names with name \"name\": name is of the form "
       "Column<n>\n"},
      {"Column0", false, "with name \"Column0\""},
      {"Columnx", false, "with name \"Columnx\""},
      {"name", true, "Did not find any of the JoinUsing keys in the join source file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    Lookup bad;
    const std::string m = failureOf([&] {
      bad.index({{"Source", file}, {"HasColumnNames", "false"}, {"UseIndexFile", "false"}}, {r.key},
                r.listType);
    });
    EXPECT_THAT(m, HasSubstr(r.failure));
    // The message must also carry the method that failed, besides the reason.
    EXPECT_THAT(m, HasSubstr("DelimitedReader::createIndex"));
  }
}

TEST(DelimitedKeyedLookupTest, KeyNamesTheSourceLacks) {
  ScratchDir dir;
  const std::string file = dir.write("a.csv", "id,name\n1,ann\n");
  Lookup l;
  EXPECT_THAT(failureOf([&] {
                // One missing name is enough to fail, although id exists, and the message names
                // the one that is missing.
                l.index({{"Source", file}}, {"id", "code"});
              }),
              HasSubstr("Did not find join key \"code\" in the join source file"));
  Lookup listed;  // the list type ignores the missing name
  listed.index({{"Source", file}}, {"code", "id"}, true);
  EXPECT_THAT(listed.matches({{"id", "1"}}, "name"), ElementsAre("ann"));
}

TEST(DelimitedKeyedLookupTest, ListTypeIndexesEachDefinedValue) {
  ScratchDir dir;
  Lookup l;
  // The first line has no id and the second no code, so each can be found only through the other
  // column.
  l.index({{"Source", dir.write("l.csv", "id,code,v\n,c1,first\n2,,second\n3,c3,third\n")}}, {"id", "code"},
          true);
  EXPECT_THAT(l.matches({{"code", "c1"}}, "v"), ElementsAre("first"));
  EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("second"));
  // The empty id does not count as defined, so the look-up goes on to code and finds c3.
  EXPECT_THAT(l.matches({{"id", ""}, {"code", "c3"}}, "v"), ElementsAre("third"));
  // Both values exist in the index, but on different lines. id is used and code is not tried as
  // well, so the line for c1 does not appear.
  EXPECT_THAT(l.matches({{"id", "3"}, {"code", "c1"}}, "v"),
              ElementsAre("third"));  // the first defined value
}

TEST(DelimitedKeyedLookupTest, CompositeNumericKeys) {
  ScratchDir dir;
  Lookup l;
  // With a double key type the keys compare as numbers: 1, 1.0 and 1e0 are one value, as are 2 and
  // 2.0. The key (1, 2) therefore finds the first and third lines, x and z, while y has 3 in b.
  l.index({{"Source", dir.write("c.csv", "a,b,v\n1,2,x\n1.0,3,y\n1e0,2.0,z\n")}}, {"a", "b"}, false,
          quorl::DoubleValue::classTag());
  EXPECT_THAT(l.matches({{"a", "1"}, {"b", "2"}}, "v"), ElementsAre("x", "z"));
  // A line with b equal to 3 exists, but a composite key without its a part matches nothing.
  EXPECT_THAT(l.matches({{"b", "3"}}, "v"), ElementsAre());
}

TEST(DelimitedKeyedLookupTest, RecordLimitTitleLinesAndAllLines) {
  ScratchDir dir;
  const std::string plain = dir.write("p.csv", "id,v\n1,a\n2,b\n3,c\n");
  {
    Lookup l;
    // The limit counts data lines, not the line of names: ids 1 and 2 are indexed and 3 is left
    // out.
    l.index({{"Source", plain}, {"Maximum", "2"}}, {"id"});
    EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("b"));
    EXPECT_THAT(l.matches({{"id", "3"}}, "v"), ElementsAre());
  }
  {
    // Index creation takes the first line as the column names whatever the title lines.
    Lookup l;
    // Were the first line skipped as a title, "1,a" would become the column names and the key id
    // could not be found.
    l.index(
        {{"Source", dir.write("t.csv", "id,v\n1,a\n2,b\n")}, {"TitleLines", "1"}, {"HasColumnNames", "true"}},
        {"id"});
    EXPECT_THAT(l.matches({{"id", "1"}}, "v"), ElementsAre("a"));
  }
  {
    Lookup l;
    // With AllLines the match on id 2 also takes in the line after it. Both values of v arrive in
    // one record as b|c, not as two matches.
    l.index({{"Source", plain}, {"AllLines", "true"}}, {"id"});
    EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("b|c"));
  }
}

TEST(DelimitedKeyedLookupTest, SeveralSourcesGoThroughTheRecordCache) {
  ScratchDir dir;
  dir.write("s1.csv", "id,v\n1,a\n2,b\n");
  // The columns stand in the other order here, so the key column has to be found by name for each
  // source and not by a position taken from the first.
  dir.write("s2.csv", "v,id\nc,2\nd,3\n");
  Lookup l;
  l.index({{"Source", dir.path("s*.csv")}}, {"id"});
  // Matches from different sources come back in the order of the sources, b from s1.csv before c
  // from s2.csv.
  EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("b", "c"));
  EXPECT_THAT(l.matches({{"id", "3"}}, "v"), ElementsAre("d"));
  // The cache stands for several sources: no index file is kept for them.
  EXPECT_FALSE(std::filesystem::exists(dir.path("s2.csv.idx")));
  Lookup listed;
  // Missing names are passed over with several sources too: none exists in neither file, and id
  // alone serves as the key.
  listed.index({{"Source", dir.path("s*.csv")}}, {"none", "id"}, true);
  EXPECT_THAT(listed.matches({{"id", "1"}}, "v"), ElementsAre("a"));
}

TEST(DelimitedKeyedLookupTest, IndexFileIsReusedUntilTheSourceChanges) {
  ScratchDir dir;
  const std::string file = dir.write("f.csv", "id,v\n1,a\n2,b\n");
  {
    Lookup l;
    l.index({{"Source", file}}, {"id"});
    EXPECT_FALSE(l.reader->loadedFromFile());
  }
  ASSERT_TRUE(std::filesystem::exists(file + ".idx"));
  {
    Lookup l;
    l.index({{"Source", file}}, {"id"});
    // This reader is new and holds nothing from the block above, so what it loads can come only
    // from the index file left there.
    EXPECT_TRUE(l.reader->loadedFromFile());
    EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("b"));
  }
  // The pause sets the modification time of the rewritten file apart from that of the first write.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The new first data line moves the others down by four bytes. Line positions kept from before
  // would now lead id 2 to "1,a", so a stale index would show as a wrong value.
  dir.write("f.csv", "id,v\n9,z\n1,a\n2,b\n");
  Lookup l;
  l.index({{"Source", file}}, {"id"});
  EXPECT_FALSE(l.reader->loadedFromFile());
  EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("b"));
  EXPECT_THAT(l.matches({{"id", "9"}}, "v"), ElementsAre("z"));
}

TEST(DelimitedKeyedLookupTest, ReadingRecordsIsUnchangedByTheFormatCheckInOpenSource) {
  ScratchDir dir;
  std::string text = "id,v\n";
  for (int i = 0; i < 150; ++i) text += std::to_string(i) + ",x" + std::to_string(i) + "\n";
  ReaderRun run = runReader({{"Source", dir.write("big.csv", text)}, {"HasColumnNames", "true"}});
  // Lines examined while the source is opened must still arrive as records. The count and the two
  // ends, 0 and x149, show that none is lost or repeated.
  ASSERT_EQ(run.passed().size(), 150u);
  EXPECT_EQ(run.passed()[0].text("id"), "0");
  EXPECT_EQ(run.passed()[149].text("v"), "x149");
  EXPECT_THAT(failureOf([&] {
                runReader({{"Source", dir.write("bin.csv", "a\n\x01\n")}});
              }),
              HasSubstr("Found binary character"));
}

namespace {

// A zip archive of one member holding text: its look-ups read the member again block by block.
std::string writeZip(const ScratchDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.path(name);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // Without an archive the path is returned all the same, and the test then fails when the source
  // is opened.
  if (!archive) return path;
  auto keep = std::make_unique<std::string>(text);  // read when the archive is closed
  // The final 0 leaves the buffer with keep; libzip neither copies nor frees it. keep must
  // therefore outlive zip_close.
  zip_source_t* source = zip_source_buffer(archive, keep->data(), keep->size(), 0);
  zip_file_add(archive, "member.csv", source, ZIP_FL_OVERWRITE);
  // The archive is written to disk only here, so the path is of no use to a reader before this
  // call.
  zip_close(archive);
  return path;
}

// Writes a byte-order mark and then each unit with its low byte first, so U+00E9 becomes E9 00.
// The source files can thus be built the same way whatever the byte order of the machine.
std::string utf16le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace

// A plain file is looked up in its bytes held in memory, a zip member by reading it again: both
// must give the lines the reader gives, whatever the encoding, line ends and quoting.
TEST(DelimitedKeyedLookupTest, LookedUpLinesAreDecodedAsTheReaderDecodesThem) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::pair<const char*, const char*>> expected;  // key, value of v
  } rows[] = {
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFid,v\n1,a\n2,b\n", {{"1", "a"}, {"2", "b"}}},
      {"UTF-16LE", utf16le(u"id,v\r\n1,\u00e9t\u00e9\r\n2,b\r\n"), {{"1", "\xC3\xA9t\xC3\xA9"}, {"2", "b"}}},
      {"carriage returns", "id,v\r\n1,a\r2,b\r\n3,c", {{"1", "a"}, {"2", "b"}, {"3", "c"}}},
      {"quoted value over two lines", "id,v\n1,\"x\ny\"\n2,z\n", {{"1", "x\ny"}, {"2", "z"}}},
      {"last line without line feed", "id,v\n1,a\n2,b", {{"2", "b"}, {"1", "a"}}},
      {"byte that is not UTF-8", "id,v\n1,caf\xE9\n", {{"1", "caf\xC3\xA9"}}},
      {"empty lines between", "id,v\n\n1,a\n\n2,b\n", {{"2", "b"}, {"1", "a"}}},
  };
  for (const Row& r : rows) {
    ScratchDir dir;
    for (bool zipped : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (zipped ? " (zip member)" : " (plain file)"));
      const std::string source = zipped ? writeZip(dir, "s.zip", r.text) : dir.write("s.csv", r.text);
      Lookup l;
      l.index({{"Source", source}, {"UseIndexFile", "false"}}, {"id"});
      // Some rows list the last line first, so look-ups also go backwards through the source,
      // which matters for a zip member that is read again.
      for (const auto& [key, value] : r.expected) {
        SCOPED_TRACE(key);
        // For the row that is not UTF-8, the single byte E9 must come back as C3 A9, the UTF-8
        // form of U+00E9.
        EXPECT_THAT(l.matches({{"id", key}}, "v"), ElementsAre(value));
      }
    }
  }
}

TEST(DelimitedKeyedLookupTest, ASourceRewrittenBetweenIndexesIsReadAfresh) {
  ScratchDir dir;
  const std::string file = dir.write("r.csv", "id,v\n1,a\n2,b\n");
  Lookup l;
  l.index({{"Source", file}}, {"id"});
  EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("b"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dir.write("r.csv", "id,v\n2,x\n1,y\n");  // the same size: only the bytes tell
  // The same reader indexes again, so both the lines and the index it held from the first call
  // have to be replaced.
  l.index({{"Source", file}}, {"id"});
  EXPECT_FALSE(l.reader->loadedFromFile());
  // Only new positions on new bytes give x. Old positions on the new bytes would give y, new
  // positions on the old bytes a, and the old state as a whole b.
  EXPECT_THAT(l.matches({{"id", "2"}}, "v"), ElementsAre("x"));
  EXPECT_THAT(l.matches({{"id", "1"}}, "v"), ElementsAre("y"));
}

// The answer record is filled again in place only once the caller let go of it; refilled, it
// holds the new line's values alone.
TEST(DelimitedKeyedLookupTest, AnswerRecordsKeepTheirValuesWhileHeld) {
  ScratchDir dir;
  Lookup l;
  l.index({{"Source", dir.write("h.csv", "id,v,w\n1,a,x\n2,b,y\n3\n")}}, {"id"});
  auto one = Lookup::key({{"id", "1"}});
  auto two = Lookup::key({{"id", "2"}});
  auto three = Lookup::key({{"id", "3"}});
  quorl::Ptr<quorl::iDataRecord> first, second;
  ASSERT_EQ(l.reader->getNextDataByKey(one.get(), first), quorl::iIndexData::kMatched);
  ASSERT_EQ(l.reader->getNextDataByKey(two.get(), second), quorl::iIndexData::kMatched);
  // first is still held, so the second look-up has to fill another record; sharing one would
  // change the values under the caller.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(Lookup::textOf(*first, "v"), "a");
  EXPECT_EQ(Lookup::textOf(*second, "w"), "y");
  // Only the node held: the record around it is let go, the node must not be refilled.
  quorl::Ptr<quorl::iNode> node(second->getNode());
  first.reset();
  second.reset();
  quorl::Ptr<quorl::iDataRecord> again;
  ASSERT_EQ(l.reader->getNextDataByKey(three.get(), again), quorl::iIndexData::kMatched);
  EXPECT_EQ(Lookup::textOf(*again, "id"), "3");
  // The third line has an id and nothing more. A v left over from an earlier line would show up
  // here.
  EXPECT_EQ(Lookup::textOf(*again, "v"), "<absent>");
  const quorl::iProperty* kept = node->getNodeProperties()->findProperty(quorl::W("v"));
  ASSERT_NE(kept, nullptr);
  // The node taken from the second answer still holds b, although its record was released and
  // another look-up has run since.
  EXPECT_EQ(quorl::toUtf8(kept->getValue()->getString()), "b");
  // Letting go allows the record of the short line to be filled again. v and w, absent in it, must
  // both be back for the first line.
  again.reset();
  ASSERT_EQ(l.reader->getNextDataByKey(one.get(), again), quorl::iIndexData::kMatched);
  EXPECT_EQ(Lookup::textOf(*again, "v"), "a");
  EXPECT_EQ(Lookup::textOf(*again, "w"), "x");
}

TEST(DelimitedKeyedLookupTest, KeyColumnsCutFromALineEqualTheLineSplittersValues) {
  struct Row {
    const char* line;
    char delimiter;
    bool trim;
    const char* undefined;  // null: no undefined text
  };
  const Row rows[] = {
      {"1,a,b", ',', false, nullptr},
      {"", ',', false, nullptr},
      {"only", ',', false, nullptr},
      {"a,,c,", ',', false, nullptr},
      {",,,,,,", ',', false, nullptr},
      {"  x , y  ,\tz\t", ',', true, nullptr},
      {"  x , y  ,z", ',', false, nullptr},
      {"NA,b,NA", ',', false, "NA"},
      {" NA ,b, NA", ',', true, "NA"},
      {"a\tb\tc\td\te\tf\tg\th\ti\tj", '\t', false, nullptr},
      {"long value past eight units;second;third", ';', false, nullptr},
  };
  // The sets cover columns asked for out of line order, the same column twice, and columns past
  // the end. Column 9 exists only in the tab-delimited row with ten values.
  const quorl::Array<std::uint32_t> columnSets[] = {{0}, {2}, {1, 0}, {3, 3}, {9}, {0, 5, 2}};
  for (const Row& row : rows) {
    const quorl::WString line = quorl::fromUtf8(row.line);
    const quorl::WString undefined = quorl::fromUtf8(row.undefined ? row.undefined : "");
    delimited::SplitRules rules;
    rules.delimiter = static_cast<quorl::wchar>(row.delimiter);
    rules.trimWhitespace = row.trim;
    // The flag tells no undefined text apart from an empty one, since undefined is an empty string
    // in both cases.
    rules.undefinedGiven = row.undefined != nullptr;
    // The rules keep only a pointer, so undefined has to live until the last scan of this row.
    rules.undefinedString = &undefined;
    delimited::LineBuffer buffer;
    quorl::Array<delimited::LineValue> split;
    // The line splitter's values are the reference for what the scanner cuts from the same line
    // under the same rules.
    buffer.split(line.data(), line.size(), rules, 1, split);
    for (const quorl::Array<std::uint32_t>& columns : columnSets) {
      SCOPED_TRACE(std::string(row.line) + " column " + std::to_string(columns[0]));
      delimited::KeyColumnScanner scanner(columns);
      ASSERT_TRUE(scanner.scan(line.data(), line.size(), rules));
      for (std::size_t i = 0; i < columns.size(); ++i) {
        // Index i is the place in the requested set, not the column number. For "1,a,b" and the
        // set 0, 5, 2 the first and last are present and the middle one is not.
        ASSERT_EQ(scanner.present(i), columns[i] < split.size());
        if (!scanner.present(i)) continue;
        const delimited::LineValue& got = scanner.value(i);
        const delimited::LineValue& want = split[columns[i]];
        // Undefined values have to agree before any text is compared, and the text is looked at
        // only for defined ones.
        ASSERT_EQ(got.undefined(), want.undefined());
        if (!want.undefined()) {
          EXPECT_EQ(quorl::toUtf8(quorl::WString(got.text, got.length)),
                    quorl::toUtf8(quorl::WString(want.text, want.length)));
        }
      }
    }
  }
  // Lines with a quote and rules it does not cover are left to the line splitter.
  delimited::KeyColumnScanner scanner({0});
  delimited::SplitRules rules;
  rules.delimiter = ',';
  const quorl::WString quoted = quorl::fromUtf8("a,\"b\",c");
  // Column 0 is a plain a, yet a quote anywhere later in the line is enough for scan to decline
  // it. A false result means the values must come from the line splitter.
  EXPECT_FALSE(scanner.scan(quoted.data(), quoted.size(), rules));
  rules.delimiter = ' ';
  rules.spaceDelimited = true;
  const quorl::WString spaced = quorl::fromUtf8("a b");
  EXPECT_FALSE(scanner.scan(spaced.data(), spaced.size(), rules));
}

TEST(DelimitedKeyedLookupTest, IndexOverLinesWithAndWithoutQuotesFindsEveryLine) {
  // Plain lines, a quoted key, a value running over two lines, blanks around keys, a short line
  // and an empty one: the keys stored must be those the key record gives.
  ScratchDir dir;
  const std::string path = dir.write("mixed.csv",
                                     "id,name,extra\n"
                                     "1,one,x\n"
                                     "\"2\",two,x\n"
                                     "3,\"thr\nee\",x\n"
                                     " 4 ,four,x\n"
                                     "5\n"
                                     "\n"
                                     "6,six,\"x\"\n"
                                     "7,seven\n");
  // The same file is indexed with text keys and with number keys, as the stored key and the key
  // looked up must agree in both forms.
  for (const char* numeric : {"false", "true"}) {
    SCOPED_TRACE(numeric);
    Lookup lookup;
    const bool number = std::string(numeric) == "true";
    lookup.index({{"Source", path}, {"Delimiter", "comma"}}, {"id"}, false,
                 number ? quorl::DoubleValue::classTag() : quorl::StringValue::classTag());
    EXPECT_THAT(lookup.matches({{"id", "1"}}, "name"), ElementsAre("one"));
    EXPECT_THAT(lookup.matches({{"id", "2"}}, "name"), ElementsAre("two"));
    EXPECT_THAT(lookup.matches({{"id", "3"}}, "name"), ElementsAre("thr\nee"));
    // The line holds " 4 " with blanks, so the key is stored trimmed and found as 4 even when keys
    // are text.
    EXPECT_THAT(lookup.matches({{"id", "4"}}, "name"), ElementsAre("four"));
    EXPECT_THAT(lookup.matches({{"id", "5"}}, "name"), ElementsAre("<absent>"));
    EXPECT_THAT(lookup.matches({{"id", "6"}}, "name"), ElementsAre("six"));
    // Only number keys make 7.0 equal to the 7 in the source; text keys need the same characters.
    EXPECT_THAT(lookup.matches({{"id", number ? "7.0" : "7"}}, "name"), ElementsAre("seven"));
    // Nine physical lines follow the names, but the second half of the quoted value and the empty
    // line add no key, which leaves 7.
    EXPECT_EQ(lookup.reader->keyCount(), 7u);
  }
}

namespace {

// The properties of an answer's node, seen the way the reader's own records are seen.
Record nodeRecord(quorl::iDataRecord& answer) {
  // The values of an answer sit in its node, whereas collect takes a data record, so they are
  // merged into a fresh one first. The copy also leaves the answer itself untouched.
  auto view = quorl::CDataRecord::newInstance();
  view->getProperties()->merge(*answer.getNode()->getNodeProperties(), false);
  Record r = collect(*view);
  // Set by hand, not taken from the answer; the comparison below uses names and cells alone.
  r.outcome = 1;
  return r;
}

}  // namespace

// A line of a source held in memory is split where it lies and handed to the answer in one step;
// a zip member goes the general way. Either way every answer must hold what the reader makes of
// the same line: names in order, values, empty and undefined properties, numbered columns.
TEST(DelimitedKeyedLookupTest, AnswersEqualTheRecordsTheReaderReads) {
  struct Row {
    const char* name;
    std::string text;
    Params params;
  } rows[] = {
      {"plain lines", "id,v,w\n1,a,x\n2,b,y\n", {}},
      {"quotes closed on the line", "id,v,w\n1,\"a,b\",x\n2,\"say \"\"hi\"\"\",y\n3,\"q\"tail,z\n", {}},
      {"quoted value over lines", "id,v,w\n1,\"x\ny\",z\n2,b,c\n", {}},
      {"CR and CRLF", "id,v,w\r\n1,a,x\r2,b,y\r\n3,c,z", {}},
      {"byte-order mark, no final line feed", "\xEF\xBB\xBFid,v,w\n1,a,x\n2,b,y", {}},
      {"UTF-16LE", utf16le(u"id,v,w\r\n1,\u00e9,x\r\n2,\"b,c\",y\r\n"), {}},
      {"not UTF-8", "id,v,w\n1,caf\xE9,x\n", {}},
      {"UTF-8 of every length and broken sequences",
       "id,v,w\n1,\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80,x\n2,\xE0\x80\xAF\xED\xA0\x80,y\n"
       "3,0123456789abcdefghij\xC3\xA9klmnopqrstuvwxyz0123,z\n4,cut\xE2\x82\n5,\xF4\x90\x80\x80,q\n6,"
       "end\xF0\x9F",
       {}},
      {"trimmed, undefined text",
       "id,v,w\n 1 , a ,NA\n2,NA, y \n",
       {{"TrimWhitespace", "true"}, {"UndefinedString", "NA"}}},
      {"short and long lines", "id,v,w\n1\n2,b\n3,c,z,extra,more\n4,d,e\n", {}},
      {"short lines with empty properties", "id,v,w\n1\n2,b,x\n3,c\n", {{"AddEmptyProperties", "true"}}},
      {"names repeated", "id,v,v\n1,a,b\n2,c,d\n", {}},
      {"semicolons", "id;v;w\n1;a,b;x\n2;;\n", {{"Delimiter", ";"}}},
      {"space delimited", "id v w\n1  a x\n2 b   y\n", {{"Delimiter", "space"}}},
      {"multiple values", "id,v,w\n1,a|b,x\n2,c,y\n", {{"MultipleValueDelimiter", "|"}}},
      {"single quotes", "id,v,w\n1,'a,b',x\n2,'it''s',y\n3,'x\ny',z\n", {{"QuoteCharacter", "'"}}},
      {"backslash escapes", "id,v,w\n1,\"a\\\"b\",x\n2,p\\,q,y\n", {{"EscapeCharacter", "\\"}}},
      {"no quoting", "id\tv\tw\n1\t\"a\tx\n2\tb\"\ty\n", {{"Delimiter", "tab"}, {"QuoteCharacter", "None"}}},
      {"comma and blank", "id, v, w\n1, \"a, b\", x\n2, c, y\n", {{"Delimiter", ", "}}},
      {"two header lines", "id,v,\n,,w\n1,a,x\n2,b,y\n", {{"HeaderLines", "2"}}},
      {"sniffed, with a preamble", "Report\n\nid|v|w\n1|'a|b'|x\n2|c|y\n", {{"Delimiter", "Sniff"}}},
  };
  for (const Row& r : rows) {
    ScratchDir dir;
    for (bool zipped : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (zipped ? " (zip member)" : " (plain file)"));
      const std::string source = zipped ? writeZip(dir, "s.zip", r.text) : dir.write("s.csv", r.text);
      // Copied for each pass, since the source differs between the plain file and the zip member.
      // The reader and the index then get the same parameters.
      Params params = r.params;
      params.push_back({"Source", source});
      params.push_back({"HasColumnNames", "true"});
      params.push_back({"UseIndexFile", "false"});
      const std::vector<Record> read = runReader(params).passed();
      // With no records the loop below would run zero times and the row would pass without
      // comparing anything.
      ASSERT_FALSE(read.empty());
      Lookup l;
      l.index(params, {"id"});
      // In a shuffled order, so that each answer refills one that held another line.
      for (std::size_t step = 0; step < read.size(); ++step) {
        const Record& want = read[(step * 2 + 1) % read.size()];
        SCOPED_TRACE("id " + want.text("id"));
        // The key is the id as the reader delivered it, so for the trimmed row it is 1 and not " 1
        // ".
        auto key = Lookup::key({{"id", want.text("id")}});
        // Released at the end of each step, which leaves the reader free to fill the same record
        // again for the next line.
        quorl::Ptr<quorl::iDataRecord> answer;
        // Makes the look-up start at the first match whatever key the step before used.
        l.reader->resetKey();
        ASSERT_EQ(l.reader->getNextDataByKey(key.get(), answer), quorl::iIndexData::kMatched);
        const Record got = nodeRecord(*answer);
        // Names are compared as well as cells, so a property that is missing, extra or out of
        // order shows even when the values agree.
        EXPECT_EQ(got.names, want.names);
        EXPECT_EQ(got.cells, want.cells);
      }
    }
  }
}
