// CDataCacheIO driven as the host drives it: parameters in a context, produce calls with fresh
// records, consume calls with incoming records.
#include "readers/datacache/data_cache_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "quorl/cache_record_codec.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "tests/host/caches/record_test_support.h"
#include "tests/host/caches/scratch_cache_root.h"
#include "tests/readers/datacache/data_cache_test_support.h"
#include "tests/support/message_of.h"

using namespace quorl;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using namespace datacache_test;

// The number goes into "N", by which Replay and hostKeeps tell records apart, so a test that
// checks which records come back must give each its own i.
Ptr<CDataRecord> incoming(int i) {
  auto r = CDataRecord::newInstance(false);
  r->getProperties()->adoptValue(W("N"), make<IntegerValue>(i));
  r->getProperties()->setString(W("Text"), W("row ") + W(std::to_string(i)));
  return r;
}

using testsupport::messageOf;

// Every write and read builds its own context and component, so the only thing that passes from
// one run to the next is the cache stored below the scratch root.
class DataCacheTest : public cache_test::ScratchCacheRoot {
 protected:
  DataCacheTest() : ScratchCacheRoot("datacache") {}

  // A Writer run storing records first..last under id; answers the outcomes the records got.
  std::vector<int> write(const char* id, int first, int last, Params extra = {}) {
    // The parameters come by value, so these additions never reach the caller's list, and the rows
    // of a table can be used again for a later run.
    extra.push_back({u"CacheID", text(id)});
    extra.push_back({u"Mode", text("Writer")});
    auto ctx = contextWith(extra);
    auto c = newComponent();
    // EXPECT and not ASSERT: the fatal form returns without a value and so compiles only in a
    // function returning void.
    EXPECT_EQ(c->onInitialize(ctx.get()), kStateConsumes);
    std::vector<int> outcomes;
    for (int i = first; i <= last; ++i) {
      auto r = incoming(i);
      EXPECT_EQ(c->onProcess(ctx.get(), r.get()), kStateConsumes);
      // Taken after the call, so this is what the component left on the record: 0 for one it
      // stored, and the outcome the record came with for one outside the range.
      outcomes.push_back(r->getOutcome());
    }
    // What was stored can be read by other runs only once the run is finalized; a writer that
    // stops before this leaves the earlier cache in place.
    c->onFinalize(ctx.get());
    return outcomes;
  }

  struct Replay {
    std::vector<long long> values;  // "N" of each record passed on
    std::vector<int> states;        // every answer of onProcess
  };
  // A Reader (or other producing) run, called until it answers 0.
  Replay read(Params params, Ptr<CContext>* keep = nullptr) {
    // The context is handed out before the run, so a caller can look afterwards at the global
    // properties the run set, such as the one named by CacheSizeProperty.
    auto ctx = contextWith(params);
    if (keep) *keep = ctx;
    auto c = newComponent();
    Replay out;
    EXPECT_EQ(c->onInitialize(ctx.get()), kStateMore);
    // The bound ends the test with a wrong list of states instead of a hang if the component never
    // answers done.
    for (int guard = 0; guard < 1000000; ++guard) {
      auto r = CDataRecord::newInstance(true);
      const ComponentState s = c->onProcess(ctx.get(), r.get());
      out.states.push_back(s);
      // The last call may or may not carry a record, so the state cannot tell. An empty cache
      // answers done with outcome 0, and a Delete run hands on nothing with an "N"; neither adds a
      // value.
      if (r->getOutcome() != 0 && r->getProperties()->findProperty(W("N")))
        out.values.push_back(r->getProperties()->getProperty(W("N"))->getValue()->getInteger());
      // Tested only after the record was looked at, because the last record arrives together with
      // done: three records give the states 2, 2, 0 and not a fourth call.
      if (s == kStateDone) break;
    }
    c->onFinalize(ctx.get());
    return out;
  }
  // No Mode is set here, so these runs also rely on reading being what a component does when none
  // is given.
  Replay readCache(const char* id, Params extra = {}) {
    extra.push_back({u"CacheID", text(id)});
    return read(extra);
  }
};

}  // namespace

TEST_F(DataCacheTest, WriterStoresAndReaderReplaysPropertiesAndNodes) {
  // The blanks and the tab around the identifier and the odd case of the mode are part of the
  // test: the reader below asks for plain "mol" and must find this cache.
  auto ctx = contextWith({{u"CacheID", text("  mol \t")}, {u"Mode", text("wRiTeR")}});
  auto writer = newComponent();
  ASSERT_EQ(writer->onInitialize(ctx.get()), kStateConsumes);
  auto r = incoming(1);
  auto node = CBaseNode::newInstance(W("Dravelin.Molecule"));
  node->getNodeProperties()->adoptValue(W("Mass"), make<DoubleValue>(18.015));
  r->setNode(node.get());
  r->setRecordCode(77);
  EXPECT_EQ(writer->onProcess(ctx.get(), r.get()), kStateConsumes);
  EXPECT_EQ(r->getOutcome(), 0);  // stored records are held back
  writer->onFinalize(ctx.get());

  auto readCtx = contextWith({{u"CacheID", text("mol")}});
  auto reader = newComponent();
  ASSERT_EQ(reader->onInitialize(readCtx.get()), kStateMore);
  auto out = CDataRecord::newInstance(true);
  // The only record is also the last, so it comes with done on the first call. The outcome of 1 is
  // what tells it from a call that brings nothing.
  EXPECT_EQ(reader->onProcess(readCtx.get(), out.get()), kStateDone);
  EXPECT_EQ(out->getOutcome(), 1);
  EXPECT_EQ(out->getRecordCode(), 77);
  EXPECT_EQ(out->getProperties()->getProperty(W("Text"))->getValue()->getString(), W("row 1"));
  // Fatal, since the next line goes through the node pointer.
  ASSERT_TRUE(out->hasNode());
  EXPECT_EQ(out->getNode()->getNodeProperties()->getProperty(W("Mass"))->getValue()->getDouble(), 18.015);
  reader->onFinalize(readCtx.get());
}

namespace {

// Record i of a long cache: most hold one short text, integer or double per property, which a
// long replay reads ahead; others hold several values, long or wide texts, other names, a node
// or another record code, which the replay reads itself.
Ptr<CDataRecord> varied(int i) {
  // The divisors are different primes, so the special cases also meet in one record: 77 has both a
  // long text and two ratios, 209 both a long text and a node. The result depends on i alone,
  // which lets a test build the expected record again instead of keeping it.
  auto r = CDataRecord::newInstance(false);
  iPropertyCollection& p = *r->getProperties();
  p.adoptValue(W("N"), make<IntegerValue>(i));
  // The first match wins: 143 divides by both 11 and 13 and gets the long text, not the wide one.
  if (i % 11 == 0)
    p.setString(W("Text"), fromUtf8(std::string(100, 'x') + std::to_string(i)));
  else if (i % 13 == 0)
    p.setString(W("Text"), W("\u00e9t\u00e9 ") + W(std::to_string(i)));
  else
    p.setString(W("Text"), W("row ") + W(std::to_string(i)));
  // Changes the list of property names for this one record, so a replay cannot count on its
  // neighbours having the same names.
  if (i % 17 == 0) p.adoptValue(W("Extra"), make<BooleanValue>(true));
  // Eighths are exact in binary, so 3 gives exactly 0.375 and no rounding enters the comparison of
  // texts.
  p.adoptValue(W("Ratio"), make<DoubleValue>(i / 8.0));
  if (i % 7 == 0) p.getProperty(W("Ratio"))->appendValue(make<DoubleValue>(-1).get());
  if (i % 19 == 0) {
    auto node = CBaseNode::newInstance(W("Dravelin.Molecule"));
    node->getNodeProperties()->adoptValue(W("Mass"), make<DoubleValue>(i));
    r->setNode(node.get());
  }
  r->setRecordCode(i % 23 == 0 ? 5 : 0);
  return r;
}

// A record as text: code, outcome, properties with their values' types and texts, node.
std::string describeRecord(iDataRecord& r) {
  std::string out = std::to_string(r.getRecordCode()) + "/" + std::to_string(r.getOutcome()) + ":" +
                    cache_test::describe(r);
  // Mass is read without asking whether it is there, so a node given to this function has to hold
  // that property, as the one made by varied does.
  if (r.hasNode() && r.getNode())
    out +=
        "node " + toUtf8(r.getNode()->getNodeProperties()->getProperty(W("Mass"))->getValue()->getString());
  return out;
}

}  // namespace

// Each replayed record is compared as text with one built anew from its number. The rows cover
// both ends of the cache, a range inside it and a run given up halfway.
TEST_F(DataCacheTest, LongReplaysGiveEveryRecordAsStoredInRangesAndWhenStoppedEarly) {
  constexpr int kCount = 12000;
  {
    auto ctx = contextWith({{u"CacheID", text("long")}, {u"Mode", text("Writer")}});
    auto writer = newComponent();
    ASSERT_EQ(writer->onInitialize(ctx.get()), kStateConsumes);
    for (int i = 1; i <= kCount; ++i) writer->onProcess(ctx.get(), varied(i).get());
    writer->onFinalize(ctx.get());
  }
  // varied does not mark its record, while a replay hands each one on with outcome 1, so the mark
  // is added before the two texts are compared.
  const auto expected = [](int i) {
    auto r = varied(i);
    r->setOutcome(1);
    return describeRecord(*r);
  };
  struct Row {
    const char* name;
    int minimum, maximum;  // 0: no limit
    int stopAfter;         // records taken before the run is finalized; 0: all
  };
  const Row rows[] = {
      {"whole cache", 0, 0, 0},
      {"range", 3001, 11000, 0},
      {"short range", 100, 5000, 0},
      {"stopped early", 0, 0, 6500},
  };
  auto reader = newComponent();  // one component for every run, as a host may reuse it
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Params params = {{u"CacheID", text("long")}};
    if (row.minimum) params.push_back({u"RangeMinimum", integer(row.minimum)});
    if (row.maximum) params.push_back({u"RangeMaximum", integer(row.maximum)});
    auto ctx = contextWith(params);
    ASSERT_EQ(reader->onInitialize(ctx.get()), kStateMore);
    auto record = CDataRecord::newInstance(true);  // refilled call after call
    int next = row.minimum ? row.minimum : 1;
    // The number of the last record to take: 12000 for the whole cache, 11000 and 5000 for the
    // ranges, and 1 + 6500 - 1 = 6500 for the run stopped early.
    const int last = row.stopAfter ? next + row.stopAfter - 1 : (row.maximum ? row.maximum : kCount);
    int mismatches = 0;
    for (; next <= last; ++next) {
      // One record serves all calls, so it is emptied first. Otherwise the Extra of record 17 or
      // the node of record 19 could still be there when the next one is compared.
      record->reset();
      record->setNewRecord(true);
      const ComponentState state = reader->onProcess(ctx.get(), record.get());
      // The counter rises only on a difference, because && stops at an equal pair. The first three
      // are printed in full and the rest only counted, which keeps a broken replay of 12000
      // records readable.
      if (describeRecord(*record) != expected(next) && ++mismatches <= 3)
        ADD_FAILURE() << "record " << next << ": " << describeRecord(*record) << " != " << expected(next);
      if (state == kStateDone) {
        // The break skips the loop's own increment, so it is done here. Either way next ends as
        // last + 1 when all came, while a done at record 4000 would leave 4001 and fail the check
        // below.
        ++next;
        break;
      }
    }
    EXPECT_EQ(next, last + 1);
    EXPECT_EQ(mismatches, 0);
    // In the last row this ends the run with 5500 records still unread, so finalizing has to cope
    // with a replay that is not used up.
    reader->onFinalize(ctx.get());
  }
}

TEST_F(DataCacheTest, SourceNamesTheCacheWhenCacheIdIsBlank) {
  // The identifier is present but blank, which must count as not given; only then is the source
  // parameter looked at.
  write("fromsource", 1, 2);
  EXPECT_EQ(read({{u"CacheID", text(" ")}, {KVR_Source, text("fromsource")}}).values,
            (std::vector<long long>{1, 2}));
}

TEST_F(DataCacheTest, BadParametersRaiseTheirMessages) {
  struct Row {
    Params params;
    const char* expected;
  };
  // An empty Scope is refused like an unknown one and does not fall back to the default. In the
  // fifth row the upper limit comes from KVR_Maximum, as RangeMaximum is not set. The last row
  // shows that the message repeats the scope as it was typed and names the category used when none
  // is given.
  const Row rows[] = {
      {{{u"CacheID", text("a")}, {u"Mode", text("Copy")}}, "Mode"},
      {{{u"CacheID", text("a")}, {u"Scope", text("Everyone")}}, "Scope"},
      {{{u"CacheID", text("a")}, {u"Scope", text("")}}, "Scope"},
      {{{u"CacheID", text("a")}, {u"RangeMinimum", integer(10)}, {u"RangeMaximum", integer(5)}},
       "The specified data record range (10 to 5) is invalid"},
      {{{u"CacheID", text("a")}, {u"RangeMinimum", integer(10)}, {KVR_Maximum, integer(5)}},
       "The specified data record range (10 to 5) is invalid"},
      {{}, "No cache or checkpoint identifier specified"},
      {{{u"CacheID", text("missing")}, {u"Scope", text("user only")}, {KVR_JobId, text("j9")}},
       "Data cache not found:\nIdentifier=missing\nCategory=caches\nScope=user only\nJobID=j9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    auto ctx = contextWith(row.params);
    auto c = newComponent();
    const std::string m = messageOf([&] { c->onInitialize(ctx.get()); });
    EXPECT_THAT(m, HasSubstr(row.expected));
    // The text is wrapped on its way out: the cause stays in the message and the method that
    // caught it is named as well.
    EXPECT_THAT(m, HasSubstr("CDataCacheIO::onInitialize: Dravelin exception caught"));
  }
  auto ctx = contextWith({{u"CacheID", text("a")}, {u"Mode", text("Copy")}});
  // messageOf yields only the text, so the class of what is thrown is checked separately.
  EXPECT_THROW(newComponent()->onInitialize(ctx.get()), Exception);
}

TEST_F(DataCacheTest, ReaderRanges) {
  write("ten", 1, 10);
  write("three", 1, 3);
  struct Row {
    const char* id;
    long long minimum, maximum;
    std::vector<long long> values;
    std::vector<int> states;
  };
  // The states are the plain numbers of kStateMore (2) and kStateDone (0). A range that ends
  // inside the cache is done with its own last record, so 3 to 4 of ten gives 2, 0. One that
  // reaches past the end is done with the last record there is, and one that starts past it is
  // done at once with no record.
  const Row rows[] = {
      {"ten", 3, 4, {3, 4}, {2, 0}},
      {"three", 3, 4, {3}, {0}},
      {"three", 0, -5, {1, 2, 3}, {2, 2, 0}},  // 0 behaves as 1, -5 as no limit
      {"three", 5, 0, {}, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.id << " " << row.minimum << "-" << row.maximum);
    const Replay r =
        readCache(row.id, {{u"RangeMinimum", integer(row.minimum)}, {u"RangeMaximum", integer(row.maximum)}});
    EXPECT_EQ(r.values, row.values);
    EXPECT_EQ(r.states, row.states);
  }
}

TEST_F(DataCacheTest, EmptyCacheAnswersDoneAndSetsTheSizeProperty) {
  // A Writer run that stores nothing of what it receives leaves no cache; an empty one is made
  // by storing a range that ends before the first record.
  write("none", 1, 2, {{u"RangeMinimum", integer(5)}});
  // Records 1 and 2 both lie before the range, so nothing was stored, and reading fails as for a
  // cache that never existed, not as for an empty one.
  EXPECT_THAT(messageOf([&] { readCache("none"); }), HasSubstr("Data cache not found"));

  write("sized", 1, 4);
  Ptr<CContext> ctx;
  // The size goes into a global property of the context under the name given here, which is why
  // the context is kept past the run.
  const Replay r = read({{u"CacheID", text("sized")}, {u"CacheSizeProperty", text("Count")}}, &ctx);
  EXPECT_EQ(r.values.size(), 4u);
  EXPECT_EQ(ctx->getGlobalProperties()->getProperty(W("Count"))->getValue()->getInteger(), 4);

  // Built with the cache class itself, because a Writer run that stores nothing publishes nothing.
  // Flushing without any record gives a snapshot that exists and holds none.
  auto empty = make<vcPersistentCache>();
  empty->Reset(nullptr, W(std::string(toUtf8(KVR_DefaultCacheCategory))), W("empty"), WString(),
               vcPersistentCache::kJobOnly);
  empty->FlushCacheSnapshot();
  auto c = newComponent();
  auto ectx = contextWith({{u"CacheID", text("empty")}, {u"CacheSizeProperty", text("Count")}});
  // Starting the run does not tell that the cache is empty; that shows only in the first
  // onProcess, which answers done and leaves the outcome at 0.
  ASSERT_EQ(c->onInitialize(ectx.get()), kStateMore);
  auto rec = CDataRecord::newInstance(true);
  EXPECT_EQ(c->onProcess(ectx.get(), rec.get()), kStateDone);
  EXPECT_EQ(rec->getOutcome(), 0);
  // The property is set to 0 and not left out, so whoever reads it need not treat an empty cache
  // apart.
  EXPECT_EQ(ectx->getGlobalProperties()->getProperty(W("Count"))->getValue()->getInteger(), 0);
}

TEST_F(DataCacheTest, WriterRangesAndAppendCounter) {
  const std::vector<int> outcomes =
      write("ranged", 1, 5, {{u"RangeMinimum", integer(2)}, {u"RangeMaximum", integer(4)}});
  EXPECT_EQ(outcomes, (std::vector<int>{-1, 0, 0, 0, -1}));  // records outside the range keep theirs
  // The three records with outcome 0 above are the very ones stored; the two with -1 were passed
  // by.
  EXPECT_EQ(readCache("ranged").values, (std::vector<long long>{2, 3, 4}));

  write("appended", 1, 5);
  // With append on, the counter starts at the 5 stored records: 100 is the 6th, 101 the 7th.
  write("appended", 100, 101, {{KVR_Append, flag(true)}, {u"RangeMinimum", integer(7)}});
  EXPECT_EQ(readCache("appended").values, (std::vector<long long>{1, 2, 3, 4, 5, 101}));
  write("appended", 200, 200);  // without append the cache starts over
  EXPECT_EQ(readCache("appended").values, (std::vector<long long>{200}));
}

TEST_F(DataCacheTest, ScopesAndCategoriesSelectTheCache) {
  struct Row {
    Params where;
    const char* folder;  // part of the cache folder's path below the root
  };
  const Row rows[] = {
      {{}, "Default/job/_/"},
      {{{KVR_JobId, text("J1")}}, "Default/job/J1/"},
      {{{u"Scope", text("User Only")}}, "caches/user/"},
      {{{u"Scope", text("User Only")}, {u"CacheCategory", text("mine")}}, "mine/user/"},
      {{{u"Scope", text("ALL USERS")}}, "caches/all/"},
      {{{u"Scope", text("Cache Category")}, {u"CacheCategory", text("shared")}}, "shared/category/"},
  };
  long long n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    ++n;
    // All rows use the same identifier, and each stores one record holding the number of its row.
    // That number later tells which of the folders a read came from.
    write("scoped", static_cast<int>(n), static_cast<int>(n), row.where);
    bool filed = false;  // User Only folders hold one folder per user in between
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const std::string rel = e.path().lexically_relative(root_).string();
      // Only the start and the end of the path are compared, as the part in between differs with
      // the scope. The end proves that a snapshot was published and not just a folder made.
      filed = filed || (rel.rfind(row.folder, 0) == 0 && rel.ends_with("/scoped/snapshot.bin"));
    }
    EXPECT_TRUE(filed);
  }
  // The reads start only when all six caches are written. If two rows shared a folder, the later
  // write would have replaced the earlier record, and the first of the two rows would read the
  // wrong number.
  n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(readCache("scoped", row.where).values, std::vector<long long>{++n});
  }
}

TEST_F(DataCacheTest, ListEmitsOneRecordPerCache) {
  // Returns the records and states of all calls side by side, the last call included, so the two
  // lists have the same length and a record of an empty answer can be looked at too.
  auto listAll = [&](Params extra) {
    extra.push_back({u"Mode", text("List")});
    auto ctx = contextWith(extra);
    auto c = newComponent();
    EXPECT_EQ(c->onInitialize(ctx.get()), kStateMore);
    std::vector<Ptr<CDataRecord>> records;
    std::vector<int> states;
    for (int guard = 0; guard < 10; ++guard) {
      auto r = CDataRecord::newInstance(true);
      states.push_back(c->onProcess(ctx.get(), r.get()));
      records.push_back(r);
      if (states.back() == kStateDone) break;
    }
    c->onFinalize(ctx.get());
    return std::make_pair(records, states);
  };
  auto [none, noneStates] = listAll({});
  // With nothing to list, the first call answers done and its record stays at outcome 0, just as
  // for an empty cache.
  EXPECT_EQ(noneStates, std::vector<int>{0});
  EXPECT_EQ(none[0]->getOutcome(), 0);

  write("beta", 1, 2, {{u"Scope", text("All Users")}});
  // An identifier with path parts in it must be listed as it was given, not as the folder name
  // that was made from it.
  write("Alpha/../x", 1, 3, {{u"Scope", text("All Users")}});
  write("elsewhere", 1, 1);  // another scope: not listed
  auto [listed, states] = listAll({{u"Scope", text("All Users")}});
  EXPECT_EQ(states, (std::vector<int>{2, 0}));
  ASSERT_EQ(listed.size(), 2u);
  struct Expect {
    const char* id;
    long long records;
  };
  // In order of name, not of writing: "Alpha/../x" was stored after "beta" but comes first.
  const Expect expected[] = {{"Alpha/../x", 3}, {"beta", 2}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].id);
    iPropertyCollection* p = listed[i]->getProperties();
    EXPECT_EQ(toUtf8(p->getProperty(W("CacheID"))->getValue()->getString()), expected[i].id);
    EXPECT_EQ(toUtf8(p->getProperty(W("Scope"))->getValue()->getString()), "All Users");
    EXPECT_EQ(p->getProperty(W("NumRecords"))->getValue()->getInteger(), expected[i].records);
    EXPECT_GT(p->getProperty(W("NumBytes"))->getValue()->getInteger(), 0);
    EXPECT_FALSE(p->getProperty(W("Owner"))->getValue()->getString().empty());
    EXPECT_EQ(p->getProperty(W("Date"))->getValue()->getType(), kDateTimeType);
    EXPECT_EQ(p->getProperty(W("Expiration"))->getValue()->getType(), kNullType);  // never expires
    EXPECT_EQ(listed[i]->getOutcome(), 1);
  }
}

namespace {

// What a host keeps of a producing run: a record handed back on a call answering 2 passes unless
// marked otherwise, but on the call that ends the run (answering 0) only a record marked passed
// (outcome 1) is one. Each kept record is summarised by its "CacheID" or "N".
std::vector<std::string> hostKeeps(CDataCacheIO& c, CContext& ctx, int outcomeBefore = -1) {
  std::vector<std::string> kept;
  auto r = CDataRecord::newInstance(true);
  for (int guard = 0; guard < 1000; ++guard) {
    r->reset();
    r->setNewRecord(true);
    r->setOutcome(outcomeBefore);
    const ComponentState s = c.onProcess(&ctx, r.get());
    // Any answer other than more ends the run, not only done.
    const bool ended = s != kStateMore;
    const int o = r->getOutcome();
    // The last call needs an explicit 1, because a run may also end without a record. With -1 left
    // on it, the final record of a replay would be dropped here.
    if (ended ? o == 1 : (o == 1 || o == -1)) {
      iPropertyCollection* p = r->getProperties();
      const iProperty* id = p->findProperty(W("CacheID"));
      const iProperty* n = p->findProperty(W("N"));
      kept.push_back(id  ? toUtf8(id->getValue()->getString())
                     : n ? std::to_string(n->getValue()->getInteger())
                         : "?");
    }
    if (ended) break;
  }
  return kept;
}

}  // namespace

TEST_F(DataCacheTest, ListingHandsOnEveryCacheTheLastIncluded) {
  const char* ids[] = {"one", "three", "two"};  // listed in name order
  for (const char* scope : {"Job Only", "User Only", "All Users"}) {
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(std::string(scope) + ", " + std::to_string(n) + " caches");
      const char* order[] = {"one", "two", "three"};
      // Each round adds one cache to those already there, so the listing is checked with one, two
      // and three of them in the same scope.
      write(order[n - 1], 1, n, {{u"Scope", text(scope)}});
      std::vector<std::string> expected(ids, ids + 3);
      // Drops the names not written yet from the sorted list. For n = 2 the written ones are "one"
      // and "two", so "three" goes and the order of the others stays.
      std::erase_if(expected,
                    [&](const std::string& id) { return std::find(order, order + n, id) == order + n; });
      // A record the host hands in may carry any outcome an earlier run left on it.
      for (int before : {-1, 0, 2}) {
        auto ctx = contextWith({{u"Mode", text("List")}, {u"Scope", text(scope)}});
        auto c = newComponent();
        ASSERT_EQ(c->onInitialize(ctx.get()), kStateMore);
        EXPECT_EQ(hostKeeps(*c, *ctx, before), expected);
        c->onFinalize(ctx.get());
      }
    }
    // The scope has to be given for the deletion as well, since an identifier alone does not
    // settle which cache is meant.
    for (const char* id : ids)
      read({{u"CacheID", text(id)}, {u"Mode", text("Delete")}, {u"Scope", text(scope)}});
  }
}

TEST_F(DataCacheTest, ListingGivesAnExpirationDateOnlyToCachesThatExpire) {
  write("forever", 1, 1);
  auto expiring = make<vcPersistentCache>();
  expiring->Reset(nullptr, W("Default"), W("soon"), W(""), vcPersistentCache::kJobOnly);
  auto r = incoming(1);
  quorl::coding::writeRecord(*expiring, r.get());
  expiring->SaveRecord();
  // Set before the flush, so that the snapshot being published carries the date.
  expiring->setExpiration(2000000000.0);
  expiring->FlushCacheSnapshot();

  auto ctx = contextWith({{u"Mode", text("List")}});
  auto c = newComponent();
  ASSERT_EQ(c->onInitialize(ctx.get()), kStateMore);
  std::map<std::string, Ptr<Value>> expirations;
  for (int guard = 0; guard < 3; ++guard) {
    auto rec = CDataRecord::newInstance(true);
    const ComponentState s = c->onProcess(ctx.get(), rec.get());
    iPropertyCollection* p = rec->getProperties();
    // A copy, as the record that owns the value goes away at the end of each turn of the loop.
    expirations[toUtf8(p->getProperty(W("CacheID"))->getValue()->getString())] =
        p->getProperty(W("Expiration"))->getValue()->copy();
    if (s == kStateDone) break;
  }
  c->onFinalize(ctx.get());
  // Checked first because operator[] adds an empty pointer for a name that is not there, and the
  // lines below would go through it.
  ASSERT_EQ(expirations.size(), 2u);
  EXPECT_TRUE(expirations["forever"]->isNull());
  ASSERT_EQ(expirations["soon"]->getType(), kDateTimeType);
  EXPECT_EQ(expirations["soon"]->getDouble(), 2000000000.0);
}

TEST_F(DataCacheTest, ListReportsTheFullByteCountOfLargeCaches) {
  write("huge", 1, 1);
  fs::path file = root_ / "Default/job/_/huge/snapshot.bin";
  fs::resize_file(file, 5000000000ULL);  // sparse: only the header is read for a listing
  auto ctx = contextWith({{u"Mode", text("List")}});
  auto c = newComponent();
  ASSERT_EQ(c->onInitialize(ctx.get()), kStateMore);
  auto r = CDataRecord::newInstance(true);
  c->onProcess(ctx.get(), r.get());
  // The size is chosen beyond 32 bits: 5000000000 cut down to them would come back as 705032704.
  EXPECT_EQ(r->getProperties()->getProperty(W("NumBytes"))->getValue()->getInteger(), 5000000000LL);
}

TEST_F(DataCacheTest, DeleteModeAndDeleteWhenFinished) {
  write("doomed", 1, 2);
  const Replay deleted = read({{u"CacheID", text("doomed")}, {u"Mode", text("delete")}});
  // A deletion is over in a single call and hands on no record.
  EXPECT_EQ(deleted.states, std::vector<int>{0});
  EXPECT_THAT(messageOf([&] { readCache("doomed"); }), HasSubstr("Data cache not found"));
  // Deleting a cache that was never there is not a failure; the run ends the same way as one that
  // did delete something.
  EXPECT_EQ(read({{u"CacheID", text("never")}, {u"Mode", text("Delete")}}).states, std::vector<int>{0});

  write("once", 1, 3);
  EXPECT_EQ(readCache("once", {{u"DeleteWhenFinished", flag(true)}}).values.size(), 3u);
  EXPECT_THAT(messageOf([&] { readCache("once"); }), HasSubstr("Data cache not found"));
}

// One component first stores the records of a checkpoint and then hands them back through the same
// onProcess, without being initialized again in between.
TEST_F(DataCacheTest, CheckpointSaveThenReplay) {
  auto ctx = contextWith({{KVR_ComponentCheckpoint, text("cp-1")}});
  auto c = newComponent();
  c->setCheckpointBehavior(kCheckpointSave);
  ASSERT_EQ(c->onInitialize(ctx.get()), kStateCheckpointSave);
  for (int i = 1; i <= 3; ++i) {
    auto r = incoming(i);
    // The outcome is set before the call because it is stored with the record. The component then
    // puts 0 on the incoming one to hold it back, and the replay below has to bring 1, 2, 1 back.
    r->setOutcome(i == 2 ? 2 : 1);
    EXPECT_EQ(c->onProcess(ctx.get(), r.get()), kStateCheckpointSave);
    EXPECT_EQ(r->getOutcome(), 0);
  }
  std::vector<int> outcomes;
  std::vector<int> states;
  for (int i = 0; i < 3; ++i) {
    auto r = CDataRecord::newInstance(true);
    states.push_back(c->onProcess(ctx.get(), r.get()));
    outcomes.push_back(r->getOutcome());  // the outcome stored with the record
  }
  EXPECT_EQ(states, (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(outcomes, (std::vector<int>{1, 2, 1}));
  c->onFinalize(ctx.get());

  // A fresh instance with only the checkpoint identifier restores.
  auto restorer = newComponent();
  auto rctx = contextWith({{KVR_ComponentCheckpoint, text("cp-1")}});
  // No mode and no checkpoint behavior are set: finding records under the checkpoint identifier is
  // enough to start a restore.
  ASSERT_EQ(restorer->onInitialize(rctx.get()), kStateMore);
  auto r = CDataRecord::newInstance(true);
  EXPECT_EQ(restorer->onProcess(rctx.get(), r.get()), kStateMore);
  EXPECT_EQ(r->getProperties()->getProperty(W("N"))->getValue()->getInteger(), 1);
}

TEST_F(DataCacheTest, CheckpointRestoreHandsOnTheLastRecord) {
  // Records arrive unmarked (outcome -1) from the stage before, as a host passes them on.
  {
    auto ctx = contextWith({{KVR_ComponentCheckpoint, text("ck")}});
    auto c = newComponent();
    c->setCheckpointBehavior(kCheckpointSave);
    ASSERT_EQ(c->onInitialize(ctx.get()), kStateCheckpointSave);
    for (int i = 1; i <= 10; ++i) {
      auto r = incoming(i);
      // Stored as -1, the mark cannot simply be handed back on the last record.
      r->setOutcome(-1);
      c->onProcess(ctx.get(), r.get());
    }
    c->onFinalize(ctx.get());
  }
  auto ctx = contextWith({{KVR_ComponentCheckpoint, text("ck")}});
  auto c = newComponent();
  c->setCheckpointBehavior(kCheckpointRestore);
  ASSERT_EQ(c->onInitialize(ctx.get()), kStateMore);
  // hostKeeps takes the record of the final call only at outcome 1, so "10" is in the list only if
  // the restore turned the stored -1 into a 1.
  EXPECT_EQ(hostKeeps(*c, *ctx),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  c->onFinalize(ctx.get());
}

// Without an index the lookups answer that there is no key, or a count of 0, and raise nothing,
// even for a null key. Creating an index from a null cache does raise.
TEST_F(DataCacheTest, KeyedLookupBeforeAnIndexAndCloning) {
  auto c = newComponent();
  Array<Ptr<iDataRecord>> out;
  Ptr<iDataRecord> one;
  EXPECT_EQ(c->getDataByKey(nullptr, out), iIndexData::kNoKey);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(c->getNextDataByKey(nullptr, one), iIndexData::kNoKey);
  EXPECT_EQ(c->getDataCountByKey(nullptr), 0);
  EXPECT_EQ(c->resetKey(), iIndexData::kNoKey);
  EXPECT_THAT(messageOf([&] { c->createIndex(nullptr, {}, true, StringValue::classTag(), true, true); }),
              HasSubstr("CDataCacheIO::createIndex: Dravelin exception caught"));
  EXPECT_EQ(c->clone(), nullptr);  // the copy ban is raised and answers null
}

TEST_F(DataCacheTest, TraversalIdentifiersStayInsideTheRoot) {
  const char* ids[] = {"../escape", "/absolute-escape", "..", "a/../../b"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    // The job and the category try to climb out too, as each of them becomes part of the folder's
    // path. Such names are not refused: the run stores its records, and reading with the same
    // names finds both.
    write(id, 1, 2,
          {{KVR_JobId, text("../../job")},
           {u"CacheCategory", text("../cat")},
           {u"Scope", text("Cache Category")}});
    EXPECT_EQ(readCache(id, {{KVR_JobId, text("../../job")},
                             {u"CacheCategory", text("../cat")},
                             {u"Scope", text("Cache Category")}})
                  .values.size(),
              2u);
  }
  // Taken literally, "../escape" and "a/../../b" would have made these two names right beside the
  // root, so that is where to look for them.
  for (const auto& e : fs::directory_iterator(root_.parent_path())) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name, "escape");
    EXPECT_NE(name, "b");
  }
  EXPECT_FALSE(fs::exists("/absolute-escape"));
}

TEST_F(DataCacheTest, APlantedLinkInTheRootFailsEveryModeAndTouchesNothingOutside) {
  // Lies beside the root and not in it, so anything changed here was reached through the link.
  const fs::path out = root_.string() + "-outside";
  fs::create_directories(out / "job/_/victim");
  std::ofstream(out / "job/_/victim/snapshot.bin") << "someone else's";
  std::ofstream(out / "job/_/victim/other.txt") << "kept";
  fs::create_directory_symlink(out, root_ / "EvilCat");
  const Params where = {{u"CacheID", text("victim")}, {u"CacheCategory", text("EvilCat")}};
  for (const char* mode : {"Delete", "Writer", "Reader", "List"}) {
    SCOPED_TRACE(mode);
    Params params = where;
    params.push_back({u"Mode", text(mode)});
    auto ctx = contextWith(params);
    auto c = newComponent();
    const std::string m = messageOf([&] {
      // Only the Writer takes records in; the other modes are given one to fill. Whichever of the
      // three calls raises first ends the run, and its message is the one compared.
      if (c->onInitialize(ctx.get()) == kStateConsumes) {
        auto r = incoming(1);
        c->onProcess(ctx.get(), r.get());
      } else {
        auto r = CDataRecord::newInstance(true);
        c->onProcess(ctx.get(), r.get());
      }
      c->onFinalize(ctx.get());
    });
    EXPECT_THAT(m, HasSubstr((root_ / "EvilCat").string() + " is a symbolic link"));
    EXPECT_TRUE(fs::exists(out / "job/_/victim/other.txt"));
    std::ifstream in(out / "job/_/victim/snapshot.bin");
    // Existence alone would not show a snapshot that was overwritten, so its content is compared
    // too. This is repeated after every mode, so the one at fault is named by the trace.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
  }
  // The folder is not below root_, so the test removes it itself.
  fs::remove_all(out);
}

TEST_F(DataCacheTest, DamagedCacheFileNamesTheCacheAndRecord) {
  write("broken", 1, 5);
  const fs::path file = root_ / "Default/job/_/broken/snapshot.bin";
  // Cuts into the end of the file only. The header stays whole and still promises five records,
  // which is how the loss is noticed and why the message can give the count.
  fs::resize_file(file, fs::file_size(file) - 30);
  const std::string m = messageOf([&] { readCache("broken"); });
  EXPECT_THAT(m, HasSubstr("Cache \"broken\" is damaged"));
  EXPECT_THAT(m, HasSubstr("the file is shorter than its header says (5 records)"));
  // The failure comes out of onProcess: the header could be read, so the run started as usual.
  EXPECT_THAT(m, HasSubstr("CDataCacheIO::onProcess: Dravelin exception caught"));
}

TEST_F(DataCacheTest, ACacheWrittenInOneProcessIsReplayedInAnother) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    write("handover", 1, 50);
    // _exit leaves at once, without going on into the rest of the test program in the copied
    // process. A failed check in the child is not seen by the parent, so it travels as the exit
    // code.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Replay r = readCache("handover");
  ASSERT_EQ(r.values.size(), 50u);
  EXPECT_EQ(r.values.back(), 50);
}

TEST_F(DataCacheTest, AWriterKilledMidRunLeavesThePreviousCache) {
  write("steady", 1, 3);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto ctx = contextWith({{u"CacheID", text("steady")}, {u"Mode", text("Writer")}});
    auto c = newComponent();
    c->onInitialize(ctx.get());
    // Has no end: the child writes until it is killed and so never reaches onFinalize.
    for (int i = 1;; ++i) {
      auto r = incoming(1000 + i);
      c->onProcess(ctx.get(), r.get());
      // The leading :: picks the system call, since write alone would mean the fixture's function.
      // One byte after 1000 records tells the parent that the run is well under way.
      if (i == 1000) (void)!::write(ready[1], "x", 1);
    }
  }
  char x;
  // Blocks until that byte arrives, so the kill surely falls after the start of writing and not
  // before it.
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // None of the records from 1001 on may show, and the three stored before must all be there.
  EXPECT_EQ(readCache("steady").values, (std::vector<long long>{1, 2, 3}));
}

TEST_F(DataCacheTest, ConcurrentAppendersFollowOneAnotherAndLoseNoRecord) {
  // These two numbers are tied to others below: the go message needs a byte for every writer, and
  // kEach must stay under the 1000000 that separates the writers' numbers.
  constexpr int kWriters = 3;
  constexpr int kEach = 20000;
  for (const int existing : {kEach, 0}) {
    SCOPED_TRACE(existing ? "onto a stored cache" : "onto no cache");
    const char* id = existing ? "shared" : "fresh";
    if (existing) write(id, 1, existing);
    // Every writer starts its run (and finds the cache as it is) before any of them writes.
    int started[2], go[2];
    ASSERT_EQ(pipe(started), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int w = 1; w <= kWriters; ++w) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(started[0]);
        close(go[1]);
        auto ctx = contextWith({{u"CacheID", text(id)}, {u"Mode", text("Writer")}, {u"Append", flag(true)}});
        auto c = newComponent();
        // Done before the signal below, so every writer has started on the same state of the cache
        // and none has seen the records of another.
        bool ok = c->onInitialize(ctx.get()) == kStateConsumes;
        (void)!::write(started[1], "s", 1);
        char x;
        // Each child takes one byte and is held here until the parent has heard from all of them.
        ok = ok && ::read(go[0], &x, 1) == 1;
        // An exception must not leave this block: it would unwind into the test runner inside the
        // forked process, which would then carry on as a second copy of it.
        try {
          for (int i = 1; i <= kEach; ++i) {
            // The number holds both writer and position: record 5 of writer 2 is 2000005, and
            // dividing by 1000000 gives back the 2.
            auto r = incoming(w * 1000000 + i);
            c->onProcess(ctx.get(), r.get());
          }
          c->onFinalize(ctx.get());
        } catch (...) {
          ok = false;
        }
        _exit(ok ? 0 : 1);
      }
      children.push_back(child);
    }
    close(started[1]);
    close(go[0]);
    char x;
    // One byte from each writer; only when all have come does the next line let them go together.
    for (int w = 0; w < kWriters; ++w) ASSERT_EQ(::read(started[0], &x, 1), 1);
    ASSERT_EQ(::write(go[1], "ggg", kWriters), kWriters);
    close(started[0]);
    close(go[1]);
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Replay r = readCache(id);
    // 80000 records onto the stored cache and 60000 onto none; a writer that replaced the work of
    // another would leave fewer.
    ASSERT_EQ(r.values.size(), static_cast<std::size_t>(existing + kWriters * kEach));
    for (int i = 0; i < existing; ++i) ASSERT_EQ(r.values[i], i + 1);
    // Each writer's records follow one another whole, in its order, in some order of writers.
    std::set<long long> writers;
    // Goes from block to block. The first value of a block names its writer, and the inner loop
    // asks for that writer's numbers from 1 to 20000 without a gap, so records mixed between
    // writers fail. Which writer comes first is left open.
    for (std::size_t at = existing; at < r.values.size(); at += kEach) {
      const long long w = r.values[at] / 1000000;
      writers.insert(w);
      for (int i = 0; i < kEach; ++i) ASSERT_EQ(r.values[at + i], w * 1000000 + i + 1);
    }
    // Three different numbers, so no block stands in for one that is lacking.
    EXPECT_EQ(writers.size(), static_cast<std::size_t>(kWriters));
  }
}

TEST_F(DataCacheTest, AWriterThatCannotGetTheLockInTimeFailsClearly) {
  write("held", 1, 3);
  // The limit belongs to the class and not to one cache, so it also holds for the writers made
  // below and has to be put back at the end of the test.
  vcPersistentCache::SetLockTimeout(0.2);
  auto holder = make<vcPersistentCache>();
  holder->Reset(nullptr, W("Default"), W("held"), W(""), vcPersistentCache::kJobOnly);
  holder->LockForWriting();
  ASSERT_TRUE(holder->HoldsWriteLock());

  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "rewrite");
    auto ctx =
        contextWith({{u"CacheID", text("held")}, {u"Mode", text("Writer")}, {u"Append", flag(append)}});
    auto c = newComponent();
    // Starting a Writer does not ask for the lock, so this succeeds while another holds it. The
    // wait and the failure belong to the first record.
    ASSERT_EQ(c->onInitialize(ctx.get()), kStateConsumes);
    auto r = incoming(99);
    const std::string m = messageOf([&] { c->onProcess(ctx.get(), r.get()); });
    EXPECT_THAT(m, HasSubstr("another writer has held its lock file"));
    EXPECT_THAT(m, HasSubstr("held/.lock for more than 0.2 seconds"));
    EXPECT_THAT(m, HasSubstr("Cannot write the cache \"held\""));
    // Outside messageOf on purpose: finishing a run that never got the lock must not raise again.
    c->onFinalize(ctx.get());
  }
  EXPECT_THAT(messageOf([&] {
                read({{u"CacheID", text("held")}, {u"Mode", text("Delete")}});
              }),
              HasSubstr("for more than 0.2 seconds"));
  // Readers take no lock; the cache is as it was.
  EXPECT_EQ(readCache("held").values, (std::vector<long long>{1, 2, 3}));
  // Nor does the reader of an empty cache wait for the lock: it leaves the snapshot to the writer.
  auto empty = make<vcPersistentCache>();
  empty->Reset(nullptr, W("Default"), W("empty"), W(""), vcPersistentCache::kJobOnly);
  empty->FlushCacheSnapshot();
  empty->LockForWriting();
  // The time of the file shows whether the reader published anew. It is taken after the flush
  // above, with the lock already held, so only the read lies between the two looks.
  const auto before = fs::last_write_time(root_ / "Default/job/_/empty/snapshot.bin");
  EXPECT_EQ(readCache("empty").states, std::vector<int>{0});
  EXPECT_EQ(fs::last_write_time(root_ / "Default/job/_/empty/snapshot.bin"), before);
  empty->UnlockWriting();

  holder->UnlockWriting();
  // The same append as before now goes through, so the failures came from the held lock and left
  // nothing behind that blocks later writers.
  write("held", 4, 4, {{u"Append", flag(true)}});
  EXPECT_EQ(readCache("held").values, (std::vector<long long>{1, 2, 3, 4}));

  // A holder that dies lets the lock go with it.
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto c = make<vcPersistentCache>();
    c->Reset(nullptr, W("Default"), W("held"), W(""), vcPersistentCache::kJobOnly);
    c->LockForWriting();
    (void)!::write(locked[1], "x", 1);
    // Keeps the process, and with it the lock, alive until the signal comes; the lock is never
    // given back by a call.
    pause();
    _exit(0);
  }
  char x;
  ASSERT_EQ(::read(locked[0], &x, 1), 1);
  // The child holds the lock by now, as its byte has been read. This attempt must store nothing,
  // which the single 5 in the last list confirms.
  EXPECT_THAT(messageOf([&] {
                write("held", 5, 5, {{u"Append", flag(true)}});
              }),
              HasSubstr("for more than 0.2 seconds"));
  kill(child, SIGKILL);
  // Waits until the process is really gone, since kill only sends the signal; appending sooner
  // could still meet the lock.
  waitpid(child, nullptr, 0);
  close(locked[0]);
  close(locked[1]);
  write("held", 5, 5, {{u"Append", flag(true)}});
  EXPECT_EQ(readCache("held").values, (std::vector<long long>{1, 2, 3, 4, 5}));
  vcPersistentCache::SetLockTimeout(-1);
  EXPECT_EQ(vcPersistentCache::GetLockTimeout(), vcPersistentCache::kDefaultLockTimeout);
}

namespace {

// A snapshot in the first layout (CRC-32 frames) holding the records of a plain cache, as
// earlier versions of the component published them.
void writeLayoutOneSnapshot(const fs::path& file, const WString& id, vcCache& records) {
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    // Lowest byte first whatever the machine, so the 1 of the layout becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto crc = [](const char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
  };
  out = "DRVCACHE";
  u32(1);
  u32(static_cast<std::uint32_t>(records.getSerializationVersion()));
  u64(static_cast<std::uint64_t>(records.getRecordCount()));
  u64(records.getDataByteCount());
  u64(0);  // published: 1970
  u64(0);  // never expires
  out.push_back(static_cast<char>(4 << 1));
  out += "test";
  // One byte holds the length doubled, so "older" with 5 units gives 10. The length is counted in
  // units of the wide text while the bytes come from its UTF-8 form, so the identifier must be
  // short and plain ASCII for the two to agree.
  out.push_back(static_cast<char>(id.size() << 1));
  out += toUtf8(id);
  // Covers all that was put out so far, from the opening mark to the identifier, so nothing may be
  // added to the header after it. The sum is worked out before its own bytes are appended.
  u32(crc(out.data(), out.size()));
  std::uint64_t start = 0;
  // The ends add up over the whole buffer and are not lengths: ends of 10 and 25 mean records of
  // 10 and 15 bytes, the second starting at 10. That is why start moves along with each turn.
  for (std::uint64_t end : records.recordEnds()) {
    const char* p = reinterpret_cast<const char*>(records.recordBytes().data() + start);
    u32(static_cast<std::uint32_t>(end - start));
    u32(crc(p, end - start));
    out.append(p, end - start);
    start = end;
  }
  out += "DRVCEND.";
  u64(static_cast<std::uint64_t>(records.getRecordCount()));
  fs::create_directories(file.parent_path());
  // The unnamed stream is closed at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(file, std::ios::binary) << out;
}

}  // namespace

TEST_F(DataCacheTest, CachesOfTheFirstLayoutAreReplayedAndAppendedTo) {
  auto old = make<vcCache>();  // the record format those caches hold
  for (int i = 1; i <= 3; ++i) {
    auto r = incoming(i);
    quorl::coding::writeRecord(*old, r.get());
    old->SaveRecord();
  }
  // Makes sure the records are in the plain format and not the compact one; otherwise the file
  // built next would not be like the caches this test is about.
  ASSERT_EQ(old->getSerializationVersion(), vcCache::kCurrentSerializationVersion);
  writeLayoutOneSnapshot(root_ / "Default/job/_/older/snapshot.bin", W("older"), *old);
  EXPECT_EQ(readCache("older").values, (std::vector<long long>{1, 2, 3}));

  // Appending has to keep the three old records readable beside the new ones, although the file
  // was laid out differently.
  write("older", 4, 5, {{u"Append", flag(true)}});
  EXPECT_EQ(readCache("older").values, (std::vector<long long>{1, 2, 3, 4, 5}));
  // A cache written afresh replaces it, in the compact format.
  write("older", 6, 7);
  EXPECT_EQ(readCache("older").values, (std::vector<long long>{6, 7}));
}

namespace {

// A value of a class the cache has no encoding for.
class UnstorableValue : public Value {
 public:
  static const ClassTag& classTag() {
    // Static, so there is one tag for the class and the reference handed out stays valid. Its name
    // is what the failure message is expected to show.
    static const ClassTagDecl tag("test.UnstorableValue");
    return tag;
  }
  const ClassTag& getClassTag() const override { return classTag(); }
  int getType() const override { return 99; }
  WString getString() const override { return W("?"); }
  void clear() override {}
  Ptr<Value> copy() const override { return make<UnstorableValue>(); }
};

}  // namespace

TEST_F(DataCacheTest, AValueWithoutACacheEncodingFailsNamingItsClass) {
  // Early in a write (records stored one by one) and late (records handed to the write-behind).
  for (const int bad : {5, 3000}) {
    SCOPED_TRACE(bad);
    auto ctx = contextWith({{u"CacheID", text("unstorable")}, {u"Mode", text("Writer")}});
    auto c = newComponent();
    ASSERT_EQ(c->onInitialize(ctx.get()), kStateConsumes);
    std::string message;
    // Stops at the first message, so the component gets no more records after the one that failed.
    for (int i = 1; i <= bad && message.empty(); ++i) {
      auto r = incoming(i);
      if (i == bad) r->getProperties()->adoptValue(W("Odd"), make<UnstorableValue>());
      try {
        c->onProcess(ctx.get(), r.get());
      } catch (const Exception& e) {
        message = e.utf8();
        // The failure must come from the very call that hands in the bad record, also at 3000,
        // where the encoding may be done later than the call; a host could not tell otherwise
        // which record was at fault.
        EXPECT_EQ(i, bad);
      }
    }
    EXPECT_NE(message.find("A value of class test.UnstorableValue cannot be stored in a cache"),
              std::string::npos)
        << message;
    try {
      c->onFinalize(ctx.get());
    } catch (const Exception&) {
      // A run that failed may also fail to finish; only the message above matters here.
    }
  }
}
