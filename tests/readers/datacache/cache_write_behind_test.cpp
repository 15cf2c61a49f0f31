// Records stored with their encoding done on worker threads: the cache must end up with the very
// bytes, ends and name table that writing them one by one gives, whatever the batch size and the
// number of workers, and a record that cannot be written must fail as it does there.
#include "readers/datacache/cache_write_behind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "quorl/cache_record_codec.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/node.h"
#include "tests/host/caches/record_test_support.h"
#include "tests/host/caches/scratch_cache_root.h"
#include "tests/host/caches/snapshot_test_support.h"
#include "tests/readers/datacache/data_cache_test_support.h"
#include "tests/support/file_size_limited_child.h"
#include "tests/support/message_of.h"

using namespace quorl;
using ::testing::HasSubstr;

namespace {

// A value of a class the cache has no encoding for.
class OddValue : public Value {
 public:
  int getType() const override { return 99; }
  WString getString() const override { return W("odd"); }
  void clear() override {}
  Ptr<Value> copy() const override { return make<OddValue>(); }
};

// Record i of a set mixing what the encoding treats apart: single texts (narrow, wide, empty,
// longer than a one-byte head holds), numbers, several values, properties defined empty, values
// of other types, a data node, records without properties, and name lists that change.
Ptr<CDataRecord> mixedRecord(int i) {
  auto r = CDataRecord::newInstance(false);
  iPropertyCollection& p = *r->getProperties();
  switch (i % 7) {
    case 0:
      p.setString(W("Name"), W("compound-") + W(std::to_string(i)));
      p.setString(W("Code"), W(""));
      p.adoptValue(W("Count"), make<IntegerValue>(i * 1000003LL));
      p.adoptValue(W("Mass"), make<DoubleValue>(i / 7.0));
      break;
    case 1:
      // Narrow and wide units, and a character outside the basic plane (a surrogate pair).
      p.setString(W("Name"), fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ") + W(std::to_string(i)));
      p.setString(W("Long"), W(std::string(70 + i % 200, 'x')));
      break;
    case 2: {
      iProperty* many = p.defineEmpty(W("Many"));
      many->adoptValue(make<StringValue>(W("a")));
      many->adoptValue(make<IntegerValue>(i));
      p.defineEmpty(W("Empty"));
      p.adoptValue(W("Flag"), make<BooleanValue>(i % 2 == 0));
      break;
    }
    case 3: {
      auto node = CBaseNode::newInstance(W("molecule"));
      node->getNodeProperties()->setString(W("atoms"), W(std::to_string(i % 40)));
      r->setNode(node.get());
      p.setString(W("Name"), W("with node"));
      break;
    }
    case 4:
      break;  // no properties at all
    case 5:
      p.adoptValue(W("Missing"), make<MissingValue>());
      p.setString(W("Name"), W(std::to_string(i)));
      r->setRecordCode(i % 300 - 150);
      r->setOutcome(i % 3 - 1);
      break;
    default:
      p.setString(W("Name"), W("same ") + W(std::to_string(i % 5)));
      // Every length up to 63 units, each unit telling its place: a text copied in pieces
      // that overlap in the wrong place differs.
      p.setString(W("Name2"),
                  W(std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_")
                        .substr(0, static_cast<std::size_t>(i % 64))));
      break;
  }
  return r;
}

struct Stored {
  std::vector<unsigned char> bytes;
  std::vector<std::uint64_t> ends;
  std::vector<std::vector<WString>> names;
};

Stored storedOf(const vcCache& cache) {
  Stored s;
  s.bytes.assign(cache.recordBytes().begin(), cache.recordBytes().end());
  s.ends = cache.recordEnds();
  for (std::size_t i = 0; i < cache.nameTable().size(); ++i) s.names.push_back(cache.nameTable().at(i).names);
  return s;
}

Stored writtenOneByOne(int count) {
  auto cache = cache_test::compactCache();
  for (int i = 0; i < count; ++i) {
    coding::writeRecord(*cache, mixedRecord(i).get());
    cache->SaveRecord();
  }
  return storedOf(*cache);
}

TEST(CacheWriteBehindTest, GivesTheBytesOfWritingOneByOneAtEveryBatchSizeAndWorkerCount) {
  constexpr int kRecords = 2500;
  const Stored expected = writtenOneByOne(kRecords);
  for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{1024}})
    for (const int workers : {0, 1, 3}) {
      SCOPED_TRACE("batch " + std::to_string(batch) + ", workers " + std::to_string(workers));
      auto cache = cache_test::compactCache();
      kex::datacache::CacheWriteBehind behind(*cache, workers, batch);
      for (int i = 0; i < kRecords; ++i) ASSERT_EQ(behind.add(mixedRecord(i).get()), i);
      behind.finish();
      const Stored got = storedOf(*cache);
      EXPECT_EQ(got.ends, expected.ends);
      EXPECT_TRUE(got.bytes == expected.bytes);
      EXPECT_EQ(got.names, expected.names);
    }
}

TEST(CacheWriteBehindTest, FollowsRecordsTheCacheAlreadyHolds) {
  auto cache = cache_test::compactCache();
  for (int i = 0; i < 10; ++i) {
    coding::writeRecord(*cache, mixedRecord(i).get());
    cache->SaveRecord();
  }
  kex::datacache::CacheWriteBehind behind(*cache, 2, 4);
  for (int i = 10; i < 100; ++i) EXPECT_EQ(behind.add(mixedRecord(i).get()), i);
  behind.finish();
  const Stored got = storedOf(*cache);
  const Stored expected = writtenOneByOne(100);
  EXPECT_EQ(got.ends, expected.ends);
  EXPECT_TRUE(got.bytes == expected.bytes);
}

TEST(CacheWriteBehindTest, ARecordThatCannotBeWrittenIsLeftOutAndTheWriteGoesOn) {
  auto odd = mixedRecord(0);
  odd->getProperties()->adoptValue(W("Odd"), make<OddValue>());
  auto cache = cache_test::compactCache();
  kex::datacache::CacheWriteBehind behind(*cache, 2, 16);
  for (int i = 0; i < 50; ++i) behind.add(mixedRecord(i).get());
  EXPECT_ANY_THROW(behind.add(odd.get()));
  for (int i = 50; i < 80; ++i) EXPECT_EQ(behind.add(mixedRecord(i).get()), i);
  behind.finish();
  const Stored got = storedOf(*cache);
  const Stored expected = writtenOneByOne(80);
  EXPECT_EQ(got.ends, expected.ends);
  EXPECT_TRUE(got.bytes == expected.bytes);
}

// A persistent cache whose records go straight into the snapshot it publishes: the file is the
// one publishing the records written one by one gives, whatever the batches and workers.
class StreamedSnapshotTest : public cache_test::ScratchCacheRoot {
 protected:
  StreamedSnapshotTest() : ScratchCacheRoot("streamed") {}
  static Ptr<vcPersistentCache> open() {
    auto c = make<vcPersistentCache>();
    c->Reset(nullptr, W("Default"), W("streamed"), W("job1"), vcPersistentCache::kJobOnly);
    c->BeginRewrite();
    c->setSerializationVersion(vcCache::kCompactSerializationVersion);
    return c;
  }
  static std::filesystem::path fileOf(const vcPersistentCache& c) {
    return std::filesystem::path(toUtf8(c.GetCacheDirectory())) / "snapshot.bin";
  }
};

TEST_F(StreamedSnapshotTest, PublishesTheFileOfWritingOneByOne) {
  constexpr int kRecords = 3000, kHeld = 20;
  auto serial = open();
  for (int i = 0; i < kRecords; ++i) {
    coding::writeRecord(*serial, mixedRecord(i).get());
    serial->SaveRecord();
  }
  serial->FlushCacheSnapshot();
  const std::string expected = cache_test::snapshotBytesApartFromTime(fileOf(*serial));
  const Stored expectedStored = storedOf(*serial);
  for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{1024}})
    for (const int workers : {0, 1, 3}) {
      SCOPED_TRACE("batch " + std::to_string(batch) + ", workers " + std::to_string(workers));
      auto cache = open();
      for (int i = 0; i < kHeld; ++i) {  // written before the encoding goes behind
        coding::writeRecord(*cache, mixedRecord(i).get());
        cache->SaveRecord();
      }
      {
        kex::datacache::CacheWriteBehind behind(*cache, workers, batch, cache.get());
        EXPECT_TRUE(cache->IsStreaming());
        for (int i = kHeld; i < kRecords; ++i) ASSERT_EQ(behind.add(mixedRecord(i).get()), i);
        behind.finish();
      }
      cache->FlushCacheSnapshot();
      EXPECT_TRUE(cache_test::snapshotBytesApartFromTime(fileOf(*cache)) == expected);
      // The cache reads its records from the published file.
      const Stored got = storedOf(*cache);
      EXPECT_EQ(got.ends, expectedStored.ends);
      EXPECT_TRUE(got.bytes == expectedStored.bytes);
      EXPECT_EQ(got.names, expectedStored.names);
    }
}

// The Writer as a host runs it, granted one thread or several: long enough a write for the
// encoding to go to other threads.
class WriterThreadsTest : public cache_test::ScratchCacheRoot {
 protected:
  WriterThreadsTest() : ScratchCacheRoot("writebehind") {}

  static Ptr<CContext> contextFor(const char* id, const char* mode, unsigned threads) {
    auto ctx = datacache_test::contextWith(
        {{u"CacheID", datacache_test::text(id)}, {u"Mode", datacache_test::text(mode)}});
    HostSettings settings;
    settings.threads = threads;
    ctx->setHostSettings(settings);
    return ctx;
  }
  // Writes records 0..count-1 (record failAt holding a value without an encoding); answers the
  // message of the call that failed, empty when none did.
  static std::string write(const char* id, unsigned threads, int count, int failAt = -1) {
    auto ctx = contextFor(id, "Writer", threads);
    auto writer = datacache_test::newComponent();
    writer->onInitialize(ctx.get());
    std::string message;
    for (int i = 0; i < count; ++i) {
      auto r = mixedRecord(i);
      if (i == failAt) r->getProperties()->adoptValue(W("Odd"), make<OddValue>());
      if (i == failAt) {
        message = testsupport::messageOf([&] { writer->onProcess(ctx.get(), r.get()); });
        break;  // a host ends the run at a failure
      }
      writer->onProcess(ctx.get(), r.get());
    }
    writer->onFinalize(ctx.get());
    return message;
  }
  static Stored loaded(const char* id) {
    auto cache = make<vcPersistentCache>();
    EXPECT_TRUE(cache->Reset(nullptr, WString(KVR_DefaultCacheCategory), W(id), WString(),
                             vcPersistentCache::kJobOnly));
    EXPECT_TRUE(cache->ReloadCacheSnapshot());
    return storedOf(*cache);
  }
  static std::vector<std::string> replayed(const char* id, unsigned threads) {
    auto ctx = contextFor(id, "Reader", threads);
    auto reader = datacache_test::newComponent();
    reader->onInitialize(ctx.get());
    std::vector<std::string> out;
    auto record = CDataRecord::newInstance(true);
    for (ComponentState s = kStateMore; s != kStateDone;) {
      record->reset();
      s = reader->onProcess(ctx.get(), record.get());
      if (record->getOutcome() == 1)
        out.push_back(cache_test::describe(*record) + (record->hasNode() ? "+node" : ""));
    }
    reader->onFinalize(ctx.get());
    return out;
  }
};

TEST_F(WriterThreadsTest, StoresTheSameBytesAtOneThreadAndSeveralAndReplaysTheRecords) {
  constexpr int kRecords = 5000;
  write("one", 1, kRecords);
  write("several", 5, kRecords);
  const Stored one = loaded("one"), several = loaded("several");
  ASSERT_EQ(one.ends.size(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(several.ends, one.ends);
  EXPECT_TRUE(several.bytes == one.bytes);
  EXPECT_EQ(several.names, one.names);
  EXPECT_TRUE(one.bytes == writtenOneByOne(kRecords).bytes);

  const std::vector<std::string> back = replayed("several", 3);
  ASSERT_EQ(back.size(), static_cast<std::size_t>(kRecords));
  for (int i = 0; i < kRecords; ++i) {
    auto r = mixedRecord(i);
    ASSERT_EQ(back[static_cast<std::size_t>(i)], cache_test::describe(*r) + (r->hasNode() ? "+node" : ""))
        << "record " << i;
  }
}

TEST_F(WriterThreadsTest, RecordsGoToTheFileAsTheyComeAtOneThread) {
  // Granted one thread, the records are written while the run goes on, not held in memory until
  // it ends: before the end the snapshot being written already holds most of them. (With
  // workers they are written the same way, in pieces of a few MiB.)
  auto ctx = contextFor("streamed", "Writer", 1);
  auto writer = datacache_test::newComponent();
  writer->onInitialize(ctx.get());
  for (int i = 0; i < 20000; ++i) writer->onProcess(ctx.get(), mixedRecord(i).get());
  std::uintmax_t pending = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_ / "Default/job/_/streamed"))
    if (e.path().filename().string().rfind(".snapshot.tmp.", 0) == 0) pending += e.file_size();
  writer->onFinalize(ctx.get());
  const std::uintmax_t published = std::filesystem::file_size(root_ / "Default/job/_/streamed/snapshot.bin");
  EXPECT_GT(pending, published / 2);
}

TEST_F(WriterThreadsTest, AFileThatCannotBeWrittenFailsAsOnOneThreadAndPublishesNothing) {
  write("full", 1, 10);
  const Stored before = loaded("full");
  // Files may grow to 64 KiB: the records of either run (about 1 MB) do not fit.
  const testsupport::ChildReport child =
      testsupport::runWithFileSizeLimit(64 * 1024, [&](std::string& messages) {
        for (const unsigned threads : {1u, 5u}) {
          const std::string m = testsupport::messageOf([&] { write("full", threads, 8000); });
          // The new file's name tells the process and its publication apart.
          messages +=
              std::regex_replace(m, std::regex("snapshot\\.tmp\\.[0-9]+\\.[0-9]+"), "snapshot.tmp.N") +
              '\x1e';
        }
        return 0;
      });
  ASSERT_EQ(child.exitCode, 0);
  const std::string& messages = child.output;
  const std::size_t cut = messages.find('\x1e');
  ASSERT_NE(cut, std::string::npos);
  const std::string serial = messages.substr(0, cut), threaded = messages.substr(cut + 1);
  EXPECT_THAT(serial, HasSubstr("Cannot write the cache file"));
  EXPECT_THAT(serial, HasSubstr("File too large"));
  EXPECT_EQ(threaded, serial + '\x1e');
  // The snapshot published before is kept, and no new file is left beside it.
  const Stored after = loaded("full");
  EXPECT_EQ(after.ends, before.ends);
  EXPECT_TRUE(after.bytes == before.bytes);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(root_ / "Default/job/_/full"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_THAT(files, ::testing::ElementsAre(".lock", "snapshot.bin"));
}

TEST_F(WriterThreadsTest, AFaultMidWriteFailsAsOnOneThreadAndKeepsTheRecordsBeforeIt) {
  const std::string serial = write("one", 1, 4000, 3000);
  const std::string threaded = write("several", 5, 4000, 3000);
  EXPECT_THAT(serial, HasSubstr("CDataCacheIO::onProcess"));
  EXPECT_EQ(threaded, serial);
  const Stored one = loaded("one"), several = loaded("several");
  EXPECT_EQ(one.ends.size(), 3000u);
  EXPECT_EQ(several.ends, one.ends);
  EXPECT_TRUE(several.bytes == one.bytes);
}

}  // namespace
