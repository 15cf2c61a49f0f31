// CDataCacheIO as the lookup side of a join: the join parameters of a Writer run, the index it
// builds beside the cache, createIndex over a stored cache (reusing or rebuilding the index file),
// and the keyed look-ups getDataByKey, getNextDataByKey, getDataCountByKey and resetKey.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "quorl/constants.h"
#include "quorl/context.h"
#include "readers/datacache/data_cache_io.h"
#include "tests/host/caches/scratch_cache_root.h"
#include "tests/readers/datacache/data_cache_test_support.h"
#include "tests/support/message_of.h"

using namespace quorl;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using namespace datacache_test;

// A stored record: its properties as name and text (an absent name is simply not listed).
using Row = std::vector<std::pair<const char*, const char*>>;

Ptr<CPropertyCollection> keyOf(const Row& row) {
  auto key = CPropertyCollection::newInstance();
  for (const auto& [name, value] : row) key->setString(fromUtf8(name), fromUtf8(value));
  return key;
}

std::string textOf(iDataRecord* r, const char* name) {
  if (!r || !r->getProperties()) return "(no record)";
  const iProperty* p = r->getProperties()->findProperty(fromUtf8(name));
  return p && p->getValue() ? toUtf8(p->getValue()->getString()) : "(absent)";
}

using testsupport::messageOf;

Array<WString> names(std::initializer_list<const char*> list) {
  Array<WString> out;
  for (const char* n : list) out.push_back(fromUtf8(n));
  return out;
}

// Customers with an identifier, a name and a city; "Seq" tells which stored record a match is.
const std::vector<Row> kCustomers = {
    {{"Seq", "0"}, {"ID", "7"}, {"Name", "Ada"}, {"City", "Oslo"}},
    {{"Seq", "1"}, {"ID", "8"}, {"Name", "Bo"}, {"City", "Rome"}},
    {{"Seq", "2"}, {"ID", "9"}, {"Name", "Cy"}, {"City", "Oslo"}},
    {{"Seq", "3"}, {"ID", "10"}, {"Name", "Di"}, {"City", "Oslo"}},
    {{"Seq", "4"}, {"Name", "Ed"}, {"City", "Rome"}},  // no ID
};

class KeyedLookupTest : public cache_test::ScratchCacheRoot {
 public:
  KeyedLookupTest() : ScratchCacheRoot("cachelookup") {}

  // A Writer run storing rows under id with extra parameters; answers the component used.
  Ptr<CDataCacheIO> write(const char* id, const std::vector<Row>& rows, Params extra = {}) {
    extra.push_back({u"CacheID", text(id)});
    extra.push_back({u"Mode", text("Writer")});
    auto ctx = contextWith(extra);
    auto c = newComponent();
    EXPECT_EQ(c->onInitialize(ctx.get()), kStateConsumes);
    for (const Row& row : rows) {
      auto r = CDataRecord::newInstance(false);
      for (const auto& [name, value] : row) r->getProperties()->setString(fromUtf8(name), fromUtf8(value));
      EXPECT_EQ(c->onProcess(ctx.get(), r.get()), kStateConsumes);
    }
    c->onFinalize(ctx.get());
    return c;
  }
  // A Writer run with "Create Index for Join" keyed by joinUsing.
  Ptr<CDataCacheIO> writeIndexed(const char* id, const std::vector<Row>& rows, const char* joinUsing,
                                 const char* listType = "UseAllValues", Params extra = {}) {
    extra.push_back({u"Create Index for Join", flag(true)});
    extra.push_back({u"JoinUsing", text(joinUsing)});
    extra.push_back({u"JoinPropertyType", text("IsText")});
    extra.push_back({u"JoinUsingListType", text(listType)});
    extra.push_back({u"IgnoreCase", flag(false)});  // lookup() compares with case, as here
    return write(id, rows, extra);
  }
  // A component that ran createIndex over the stored cache id (index file in use).
  Ptr<CDataCacheIO> lookup(const char* id, const Array<WString>& keys, bool listType = false,
                           const ClassTag& type = StringValue::classTag()) {
    auto ctx = contextWith({{u"CacheID", text(id)}, {u"UseIndexFile", text("true")}});
    contexts_.push_back(ctx);
    auto c = newComponent();
    c->createIndex(ctx.get(), keys, true, type, true, listType);
    return c;
  }
  fs::path indexFile(const char* id) const { return root_ / "Default/job/_" / id / "cache_stats.bin"; }

  // Every record getNextDataByKey delivers for key, with the answers given along the way.
  static std::vector<int> walk(CDataCacheIO& c, iPropertyCollection* key,
                               std::vector<std::string>* seqs = nullptr) {
    std::vector<int> answers;
    for (int guard = 0; guard < 20; ++guard) {
      Ptr<iDataRecord> one;
      const int a = c.getNextDataByKey(key, one);
      answers.push_back(a);
      if (a != iIndexData::kMatched) {
        EXPECT_FALSE(one) << "no record goes with answer " << a;
        break;
      }
      if (seqs) seqs->push_back(textOf(one.get(), "Seq"));
    }
    return answers;
  }

  std::vector<Ptr<CContext>> contexts_;
};

}  // namespace

TEST_F(KeyedLookupTest, JoinUsingDropsEmptyPieces) {
  struct Case {
    const char* joinUsing;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"ID,,Name", {"ID", "Name"}},
      {",ID,", {"ID"}},
      {"ID", {"ID"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.joinUsing);
    auto c = writeIndexed("people", kCustomers, k.joinUsing, "UseFirstDefinedValue");
    std::vector<std::string> got;
    for (const WString& n : c->keyNames()) got.push_back(toUtf8(n));
    EXPECT_EQ(got, k.expected);
  }
  for (const char* none : {",,", ""}) {
    SCOPED_TRACE(std::string("JoinUsing '") + none + "'");
    auto ctx = contextWith({{u"CacheID", text("people")},
                            {u"Mode", text("Writer")},
                            {u"Create Index for Join", flag(true)},
                            {u"JoinUsing", text(none)},
                            {u"JoinPropertyType", text("IsText")}});
    const std::string m = messageOf([&] { newComponent()->onInitialize(ctx.get()); });
    EXPECT_THAT(m, HasSubstr("Create index must have at least one JoinUsing property value"));
    EXPECT_THAT(m, HasSubstr("CDataCacheIO::onInitialize"));
  }
}

TEST_F(KeyedLookupTest, JoinPropertyTypeAndListTypeWords) {
  struct Case {
    const char* type;      // JoinPropertyType, nullptr: absent
    const char* listType;  // JoinUsingListType, nullptr: absent
    const char* failure;   // expected message, nullptr: accepted
  };
  const Case cases[] = {
      {"IsText", "UseAllValues", nullptr},
      {"isnumeric", "usefirstdefinedvalue", nullptr},
      {" ISDATE ", nullptr, nullptr},
      {nullptr, nullptr, "Illegal value '' for parameter 'JoinPropertyType'"},
      {"", nullptr, "Illegal value '' for parameter 'JoinPropertyType'"},
      {"IsBoolean", nullptr, "Illegal value 'IsBoolean' for parameter 'JoinPropertyType'"},
      {"IsText", "UseSomeValues", "Illegal value 'UseSomeValues' for parameter 'JoinUsingListType'"},
      {"IsText", "", "Illegal value '' for parameter 'JoinUsingListType'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type ? k.type : "(absent)") + " / " + (k.listType ? k.listType : "(absent)"));
    Params p = {{u"CacheID", text("words")},
                {u"Mode", text("Writer")},
                {u"Create Index for Join", flag(true)},
                {u"JoinUsing", text("ID")}};
    if (k.type) p.push_back({u"JoinPropertyType", text(k.type)});
    if (k.listType) p.push_back({u"JoinUsingListType", text(k.listType)});
    auto ctx = contextWith(p);
    auto c = newComponent();
    if (k.failure) {
      EXPECT_THAT(messageOf([&] { c->onInitialize(ctx.get()); }), HasSubstr(k.failure));
    } else {
      EXPECT_EQ(messageOf([&] { c->onInitialize(ctx.get()); }), "(no exception)");
    }
  }
  // Without "Create Index for Join" the other join words are not read at all.
  auto ctx = contextWith({{u"CacheID", text("words")},
                          {u"Mode", text("Writer")},
                          {u"JoinPropertyType", text("IsBoolean")},
                          {u"JoinUsingListType", text("Bogus")}});
  EXPECT_EQ(newComponent()->onInitialize(ctx.get()), kStateConsumes);
}

TEST_F(KeyedLookupTest, TheKeyTypeDecidesHowKeysCompare) {
  // Numbers compare as numbers ("7.0" is 7), dates as instants, texts as texts.
  struct Case {
    const char* type;
    const char* stored;
    const char* asked;
    long long matches;
  };
  const Case cases[] = {
      {"IsNumeric", "7", "7.0", 1},
      {"IsText", "7", "7.0", 0},
      {"IsText", "7", "7", 1},
      {"IsDate", "2024-03-01 10:00", "2024-03-01T10:00:00", 1},
      {"IsText", "2024-03-01 10:00", "2024-03-01T10:00:00", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " " + k.stored + " ~ " + k.asked);
    auto c = write("typed", {{{"K", k.stored}}},
                   {{u"Create Index for Join", flag(true)},
                    {u"JoinUsing", text("K")},
                    {u"JoinPropertyType", text(k.type)},
                    {u"JoinUsingListType", text("UseAllValues")}});
    EXPECT_EQ(c->getDataCountByKey(keyOf({{"K", k.asked}}).get()), k.matches);
  }
}

TEST_F(KeyedLookupTest, FirstDefinedValueEntersARecordOncePerPresentName) {
  // Record 0 has ID and Name, record 1 only Name, record 2 neither.
  const std::vector<Row> rows = {
      {{"Seq", "0"}, {"ID", "a1"}, {"Name", "Ann"}},
      {{"Seq", "1"}, {"Name", "Ben"}},
      {{"Seq", "2"}, {"City", "Oslo"}},
  };
  auto writer = writeIndexed("firsts", rows, "ID,,Name", "UseFirstDefinedValue");
  EXPECT_EQ(writer->positionCount(), 3u);
  EXPECT_EQ(writer->keyCount(), 3u);
  // The writer has given its records back to the cache; a lookup component reads the index it left.
  auto c = lookup("firsts", names({"ID", "Name"}), true);
  EXPECT_TRUE(c->loadedFromFile());
  EXPECT_EQ(c->positionCount(), 3u);
  struct Ask {
    Row key;
    std::vector<std::string> seqs;
  };
  const Ask asks[] = {
      {{{"ID", "a1"}}, {"0"}},
      {{{"Name", "Ann"}}, {"0"}},
      {{{"Name", "Ben"}}, {"1"}},
      {{{"ID", "Ben"}}, {"1"}},                  // a value counts whichever name it came from
      {{{"ID", "a1"}, {"Name", "Ben"}}, {"0"}},  // the first defined key name decides
      {{{"ID", ""}, {"Name", "Ben"}}, {"1"}},    // an empty value is not a defined one
      {{{"City", "Oslo"}}, {}},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(testing::PrintToString(a.key));
    auto key = keyOf(a.key);
    Array<Ptr<iDataRecord>> out;
    const int answer = c->getDataByKey(key.get(), out);
    std::vector<std::string> seqs;
    for (auto& r : out) seqs.push_back(textOf(r.get(), "Seq"));
    EXPECT_EQ(seqs, a.seqs);
    EXPECT_EQ(answer, a.seqs.empty() ? (a.key[0].first == std::string("City") ? iIndexData::kNoKey
                                                                              : iIndexData::kNoMatch)
                                     : iIndexData::kMatched);
  }
}

TEST_F(KeyedLookupTest, AWriterRunBuildsTheIndexFileAndALaterRunReusesIt) {
  // "UseIndexFile" false does not stop a Writer run that creates an index from keeping its file.
  auto writer = writeIndexed("crm", kCustomers, "City", "UseAllValues", {{u"UseIndexFile", text("false")}});
  ASSERT_TRUE(fs::exists(indexFile("crm")));
  EXPECT_EQ(writer->getDataCountByKey(keyOf({{"City", "Oslo"}}).get()), 3);  // the writer can answer too

  auto c = lookup("crm", names({"City"}));
  EXPECT_TRUE(c->loadedFromFile());
  EXPECT_FALSE(c->fillRequired());
  std::vector<std::string> seqs;
  EXPECT_THAT(walk(*c, keyOf({{"City", "Oslo"}}).get(), &seqs),
              ElementsAre(iIndexData::kMatched, iIndexData::kMatched, iIndexData::kMatched,
                          iIndexData::kNoFurtherMatch));
  EXPECT_THAT(seqs, ElementsAre("0", "2", "3"));

  // Other key names or options do not fit the stored index: it is built afresh, not reused.
  auto other = lookup("crm", names({"Name"}));
  EXPECT_FALSE(other->loadedFromFile());
  EXPECT_EQ(other->getDataCountByKey(keyOf({{"Name", "Bo"}}).get()), 1);
}

TEST_F(KeyedLookupTest, TheIndexIsRebuiltWhenTheCacheChanged) {
  struct Change {
    const char* what;
    std::function<void(KeyedLookupTest&)> apply;
    long long oslo;  // matches for City=Oslo afterwards
  };
  const Change changes[] = {
      // The same number of records of the same size, only the key values differ.
      {"rewritten with other values",
       [](KeyedLookupTest& t) {
         std::vector<Row> rows = kCustomers;
         for (Row& r : rows)
           for (auto& [name, value] : r)
             if (std::string(name) == "City") value = std::string(value) == "Oslo" ? "Rome" : "Oslo";
         t.write("crm", rows);
       },
       2},
      {"appended to",
       [](KeyedLookupTest& t) {
         t.write("crm", {{{"Seq", "5"}, {"City", "Oslo"}}}, {{KVR_Append, flag(true)}});
       },
       4},
      {"appended to by an indexing run",
       [](KeyedLookupTest& t) {
         t.writeIndexed("crm", {{{"Seq", "5"}, {"City", "Oslo"}}}, "City", "UseAllValues",
                        {{KVR_Append, flag(true)}});
       },
       4},
  };
  for (const Change& k : changes) {
    SCOPED_TRACE(k.what);
    writeIndexed("crm", kCustomers, "City");
    ASSERT_TRUE(lookup("crm", names({"City"}))->loadedFromFile());
    k.apply(*this);
    auto c = lookup("crm", names({"City"}));
    EXPECT_EQ(c->getDataCountByKey(keyOf({{"City", "Oslo"}}).get()), k.oslo);
    // The rebuilt index is stored again and serves the next run.
    EXPECT_TRUE(lookup("crm", names({"City"}))->loadedFromFile());
  }
}

TEST_F(KeyedLookupTest, NextDataByKeyWalksTheMatchesToTheEnd) {
  write("crm", kCustomers);
  auto c = lookup("crm", names({"City"}));
  auto oslo = keyOf({{"City", "Oslo"}});
  EXPECT_EQ(c->getDataCountByKey(oslo.get()), 3);
  std::vector<std::string> seqs;
  EXPECT_THAT(walk(*c, oslo.get(), &seqs), ElementsAre(iIndexData::kMatched, iIndexData::kMatched,
                                                       iIndexData::kMatched, iIndexData::kNoFurtherMatch));
  EXPECT_THAT(seqs, ElementsAre("0", "2", "3"));
  // Past the end the same key keeps answering 3; a new collection with the same key text too.
  EXPECT_THAT(walk(*c, keyOf({{"City", "Oslo"}}).get()), ElementsAre(iIndexData::kNoFurtherMatch));
  // Another key starts its own walk; after resetKey the first key starts again.
  EXPECT_THAT(walk(*c, keyOf({{"City", "Rome"}}).get()),
              ElementsAre(iIndexData::kMatched, iIndexData::kMatched, iIndexData::kNoFurtherMatch));
  EXPECT_EQ(c->resetKey(), iIndexData::kNoKey);
  seqs.clear();
  walk(*c, oslo.get(), &seqs);
  EXPECT_THAT(seqs, ElementsAre("0", "2", "3"));
  // A key without matches answers 0 at once.
  EXPECT_THAT(walk(*c, keyOf({{"City", "Paris"}}).get()), ElementsAre(iIndexData::kNoMatch));
}

TEST_F(KeyedLookupTest, DataByKeyWithNoneOneAndSeveralMatches) {
  write("crm", kCustomers);
  auto c = lookup("crm", names({"City", "Name"}));  // a composite key
  struct Ask {
    Row key;
    int answer;
    std::vector<std::string> seqs;
  };
  const Ask asks[] = {
      {{{"City", "Oslo"}, {"Name", "Cy"}}, iIndexData::kMatched, {"2"}},
      {{{"City", "Rome"}, {"Name", "Cy"}}, iIndexData::kNoMatch, {}},
      {{{"name", "Bo"}, {"city", "Rome"}}, iIndexData::kMatched, {"1"}},  // names in any case and order
      {{{"City", "Oslo"}}, iIndexData::kNoKey, {}},                       // a key part missing
      {{{"City", "Oslo"}, {"Name", ""}}, iIndexData::kNoKey, {}},         // or empty
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(testing::PrintToString(a.key));
    Array<Ptr<iDataRecord>> out;
    out.push_back(Ptr<iDataRecord>(CDataRecord::newInstance()));  // a previous answer is dropped
    EXPECT_EQ(c->getDataByKey(keyOf(a.key).get(), out), a.answer);
    std::vector<std::string> seqs;
    for (auto& r : out) seqs.push_back(textOf(r.get(), "Seq"));
    EXPECT_EQ(seqs, a.seqs);
  }
  auto byCity = lookup("crm", names({"City"}));
  Array<Ptr<iDataRecord>> out;
  ASSERT_EQ(byCity->getDataByKey(keyOf({{"City", "Oslo"}}).get(), out), iIndexData::kMatched);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(textOf(out[0].get(), "Name"), "Ada");
  EXPECT_EQ(textOf(out[1].get(), "Name"), "Cy");
  EXPECT_EQ(textOf(out[2].get(), "Name"), "Di");
  for (auto& r : out) EXPECT_EQ(r->refCount(), 1) << "each match is a record of its own";
}

TEST_F(KeyedLookupTest, AKeyRecordWithoutTheKeyPropertyAnswersNoKey) {
  write("crm", kCustomers);
  auto c = lookup("crm", names({"ID"}));
  auto key = keyOf({{"Name", "Ada"}});
  Array<Ptr<iDataRecord>> out;
  Ptr<iDataRecord> one;
  EXPECT_EQ(c->getDataByKey(key.get(), out), iIndexData::kNoKey);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(c->getNextDataByKey(key.get(), one), iIndexData::kNoKey);
  EXPECT_FALSE(one);
  EXPECT_EQ(c->getDataCountByKey(key.get()), 0);
  // The stored record without an ID was not indexed; the others were.
  EXPECT_EQ(c->positionCount(), 4u);
  EXPECT_EQ(c->getDataCountByKey(keyOf({{"ID", "10"}}).get()), 1);
}

TEST_F(KeyedLookupTest, CreateIndexOnAMissingCacheFails) {
  auto ctx = contextWith({{u"CacheID", text("nowhere")}});
  const std::string m = messageOf([&] {
    newComponent()->createIndex(ctx.get(), names({"ID"}), true, StringValue::classTag(), true, false);
  });
  EXPECT_THAT(m, HasSubstr("Data cache not found:\nIdentifier=nowhere\nCategory="));
  EXPECT_THAT(m, HasSubstr("CDataCacheIO::createIndex"));
}

TEST_F(KeyedLookupTest, ConcurrentIndexingWritersAndLookupsNeverUseAStaleIndex) {
  // Every run stores the keys k0..k19 at positions shifted by the run number, so an index left by
  // one run and used with another run's records answers records with other keys.
  constexpr int kKeys = 20;
  auto rowsOf = [](int run) {
    std::vector<std::vector<std::string>> rows;
    for (int p = 0; p < kKeys; ++p)
      rows.push_back({"k" + std::to_string((p + run) % kKeys), std::to_string(run)});
    return rows;
  };
  auto writeRun = [&](int run) {
    std::vector<Row> rows;
    const auto texts = rowsOf(run);
    for (const auto& t : texts) rows.push_back({{"K", t[0].c_str()}, {"Run", t[1].c_str()}});
    writeIndexed("race", rows, "K");
  };
  writeRun(0);
  auto check = [&](CDataCacheIO& c, std::string& why) {
    std::string run;
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "k" + std::to_string(k);
      Array<Ptr<iDataRecord>> out;
      if (c.getDataByKey(keyOf({{"K", key.c_str()}}).get(), out) != iIndexData::kMatched || out.size() != 1) {
        why = key + " has " + std::to_string(out.size()) + " matches";
        return false;
      }
      if (textOf(out[0].get(), "K") != key) {
        why = key + " answered the record of " + textOf(out[0].get(), "K");
        return false;
      }
      if (!run.empty() && textOf(out[0].get(), "Run") != run) {
        why = "records of runs " + run + " and " + textOf(out[0].get(), "Run") + " mixed";
        return false;
      }
      run = textOf(out[0].get(), "Run");
    }
    return true;
  };
  const fs::path problems = root_ / "problems";
  auto report = [&](const std::string& why) {
    if (std::FILE* f = std::fopen(problems.c_str(), "a")) {
      std::fprintf(f, "%s\n", why.c_str());
      std::fclose(f);
    }
  };
  std::vector<pid_t> children;
  for (int w = 0; w < 3; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 1; k <= 8; ++k) writeRun(w * 8 + k);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    children.push_back(pid);
  }
  for (int r = 0; r < 2; ++r) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < 40; ++k) {
        std::string why;
        try {
          auto c = lookup("race", names({"K"}));
          if (!check(*c, why)) report("lookup: " + why);
        } catch (const Exception& e) {
          report("lookup raised: " + e.utf8());
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string why;
  EXPECT_TRUE(check(*lookup("race", names({"K"})), why)) << why;
  std::ifstream found(problems);
  std::string line, all;
  while (std::getline(found, line)) all += line + "\n";
  EXPECT_EQ(all, "");
}
