// vcPersistentCache and vcCheckpointCache: naming, scopes, snapshots on disk, damage and
// crash safety.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "quorl/cache_record_codec.h"
#include "quorl/checkpoint_cache.h"
#include "tests/host/caches/scratch_cache_root.h"
#include "tests/host/caches/snapshot_test_support.h"
#include "tests/support/file_bytes.h"

using namespace quorl;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Fixture for the tests that publish a snapshot and open it again. The usual order is open, fill,
// FlushCacheSnapshot, then a second open with the same identifier and ReloadCacheSnapshot before
// any record is read. The base sets the cache root in SetUp, so open belongs in a test body and
// not in a constructor.
class CacheRootTest : public cache_test::ScratchCacheRoot {
 protected:
  CacheRootTest() : ScratchCacheRoot("cacheroot") {}

  // A cache holding records whose bytes are "record <i>".
  static void fill(vcCache& c, int count) {
    // Numbering starts at 0 on each call, and the bytes written gather in the current record until
    // SaveRecord closes it.
    for (int i = 0; i < count; ++i) {
      const std::string s = "record " + std::to_string(i);
      c.write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
      c.SaveRecord();
    }
  }
  // GetRecord moves the cache to record i. Nothing of it has been read yet, so getRemainingBytes
  // is the record's full length, and one read of that size takes it whole.
  static std::string recordText(vcCache& c, int i) {
    c.GetRecord(i);
    std::string s(c.getRemainingBytes(), '\0');
    c.read(reinterpret_cast<unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
    return s;
  }
  // Category "Default" and job "job1" are fixed, so two calls with the same id and location give
  // separate cache objects over one folder. Only Reset is called: found tells whether a snapshot
  // was there, but the cache holds no records until ReloadCacheSnapshot.
  Ptr<vcPersistentCache> open(const char* id,
                              vcPersistentCache::CacheLocation where = vcPersistentCache::kJobOnly,
                              bool* found = nullptr) {
    auto c = make<vcPersistentCache>();
    const bool f = c->Reset(nullptr, W("Default"), fromUtf8(id), W("job1"), where);
    if (found) *found = f;
    return c;
  }
  fs::path snapshotOf(const vcPersistentCache& c) const {
    return fs::path(toUtf8(c.GetCacheDirectory())) / "snapshot.bin";
  }
};

// True when p is root or lies below it. weakly_canonical also accepts paths that do not exist yet.
// With root /t/r, the path /t/r/a gives "a" and passes, while /t/x gives "../x" and fails.
// Comparing the first path element, not the first characters, still lets through a folder whose
// name merely begins with two dots.
bool inside(const fs::path& root, const fs::path& p) {
  const auto rel = fs::weakly_canonical(p).lexically_relative(fs::weakly_canonical(root));
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

TEST(CacheItemNames, EncodingIsSafeAndReversible) {
  // Besides plain and non-ASCII text, the list holds the empty text, the escape character alone,
  // and "_0041", which already looks like an escape and must come back as those five characters,
  // not as 'A'.
  const char* texts[] = {
      "plain-Name09",      "",      "_",           "a b", "../x", "/etc/passwd", ".", "..", "a/b\\c:d",
      "\xC3\xA9t\xC3\xA9", "_0041", "semi;colon*?"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const WString text = fromUtf8(t);
    WString name, back;
    ASSERT_TRUE(vcPersistentCache::ConstructCacheItemName(text, name, true));
    // Dots, slashes, backslashes and colons all fall outside this set, so an encoded name can be
    // neither a path of several parts nor a relative step.
    for (std::size_t i = 0; i < name.length(); ++i) {
      const wchar c = name[i];
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_');
    }
    EXPECT_FALSE(name.equalsAscii(".") || name.equalsAscii(".."));
    ASSERT_TRUE(vcPersistentCache::ConstructCacheItemName(name, back, false));
    EXPECT_EQ(back, text);
  }
  WString out;
  // Decoding refuses names that encoding cannot produce, which keeps one name to one text: here
  // "zz" is not hexadecimal, and below, a dot would have been escaped.
  EXPECT_FALSE(vcPersistentCache::ConstructCacheItemName(W("bad_zz"), out, false));
  EXPECT_FALSE(vcPersistentCache::ConstructCacheItemName(W("_0041"), out, false));  // 'A' is never escaped
  EXPECT_FALSE(vcPersistentCache::ConstructCacheItemName(W("a.b"), out, false));
}

TEST_F(CacheRootTest, IdentifiersCategoriesAndJobsStayInsideTheRoot) {
  const char* hostile[] = {"../x", "../../../../etc", "/abs/path", "..", "a/../../b"};
  for (const char* h : hostile) {
    SCOPED_TRACE(h);
    // The cast runs over the location values 0 to 3, so a location added beyond them needs a
    // higher bound here.
    for (int where = 0; where < 4; ++where) {
      WString path;
      vcPersistentCache::ConstructCacheDirectoryPath(nullptr, fromUtf8(h), fromUtf8(h), fromUtf8(h),
                                                     static_cast<vcPersistentCache::CacheLocation>(where),
                                                     path);
      EXPECT_TRUE(inside(root_, toUtf8(path))) << toUtf8(path);
    }
    // The loop above only builds paths. This part publishes for real, with the odd text as the
    // identifier alone, and checks where the file lands.
    auto c = open(h);
    fill(*c, 1);
    c->FlushCacheSnapshot();
    EXPECT_TRUE(fs::exists(snapshotOf(*c)));
    EXPECT_TRUE(inside(root_, snapshotOf(*c)));
  }
}

TEST_F(CacheRootTest, SnapshotRoundTripAndInfo) {
  // Starts as true so that the check after open proves that Reset reported a missing snapshot.
  bool found = true;
  auto c = open("numbers", vcPersistentCache::kJobOnly, &found);
  EXPECT_FALSE(found);
  fill(*c, 5);
  // Set before the flush, because the value has to travel in the file: GetCacheInfo below gets
  // only the folder, not the cache object.
  c->setExpiration(2e9);
  c->FlushCacheSnapshot();

  auto again = open("numbers", vcPersistentCache::kJobOnly, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(again->getRecordCount(), 0);  // Reset does not load
  ASSERT_TRUE(again->ReloadCacheSnapshot());
  ASSERT_EQ(again->getRecordCount(), 5);
  // The last record is read before the first, so reading must not depend on going through the
  // records in order.
  EXPECT_EQ(recordText(*again, 4), "record 4");
  EXPECT_EQ(recordText(*again, 0), "record 0");

  vcPersistentCache::CacheInfo info;
  ASSERT_TRUE(vcPersistentCache::GetCacheInfo(again->GetCacheDirectory(), info));
  EXPECT_EQ(info.records, 5);
  // The reported size is that of the whole file, header and tables included, not the sum of the
  // record lengths.
  EXPECT_EQ(info.bytes, static_cast<long long>(fs::file_size(snapshotOf(*again))));
  EXPECT_FALSE(info.owner.empty());
  EXPECT_GT(info.date.seconds(), 1.6e9);
  EXPECT_EQ(info.expiration.seconds(), 2e9);
  EXPECT_FALSE(vcPersistentCache::GetCacheInfo(W("no/such/folder"), info));
}

TEST_F(CacheRootTest, ScopesCategoriesAndJobsFileSeparately) {
  struct Row {
    const char* category;
    const char* job;
    vcPersistentCache::CacheLocation where;
  };
  // The rows differ from the first in job, location or category, while the identifier is "same"
  // throughout, so only those parts can keep the folders apart.
  const Row rows[] = {{"Default", "job1", vcPersistentCache::kJobOnly},
                      {"Default", "job2", vcPersistentCache::kJobOnly},
                      {"Default", "job1", vcPersistentCache::kUserOnly},
                      {"Default", "job1", vcPersistentCache::kAllUsers},
                      {"Default", "job1", vcPersistentCache::kCacheCategory},
                      {"Other", "job1", vcPersistentCache::kJobOnly}};
  std::set<std::string> dirs;
  int n = 0;
  for (const Row& r : rows) {
    auto c = make<vcPersistentCache>();
    c->Reset(nullptr, fromUtf8(r.category), W("same"), fromUtf8(r.job), r.where);
    // Row by row the caches get 1, 2, 3 and so on up to 6 records, so a count read back tells
    // whose snapshot it is. If the first and third rows shared a folder, the first would read back
    // 3 instead of 1.
    fill(*c, ++n);
    c->FlushCacheSnapshot();
    dirs.insert(toUtf8(c->GetCacheDirectory()));
  }
  EXPECT_EQ(dirs.size(), std::size(rows));
  // Reading starts only after all the rows have published; checking each row straight after its
  // own flush would miss a later row overwriting it.
  n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(n);
    auto c = make<vcPersistentCache>();
    ASSERT_TRUE(c->Reset(nullptr, fromUtf8(r.category), W("same"), fromUtf8(r.job), r.where));
    c->ReloadCacheSnapshot();
    EXPECT_EQ(c->getRecordCount(), ++n);
  }
}

TEST_F(CacheRootTest, UserOnlyAndCheckpointCachesAreOwnerOnly) {
  auto user = open("mine", vcPersistentCache::kUserOnly);
  fill(*user, 1);
  user->FlushCacheSnapshot();
  // The checkpoint cache is reset with kJobOnly and an empty job, so its owner-only modes cannot
  // come from the kUserOnly location.
  auto checkpoint = make<vcCheckpointCache>(kCheckpointSave);
  checkpoint->Reset(nullptr, W("Checkpoints"), W("cp"), WString(), vcPersistentCache::kJobOnly);
  fill(*checkpoint, 1);
  checkpoint->FlushCacheSnapshot();
  for (const fs::path& file : {snapshotOf(*user), snapshotOf(*checkpoint)}) {
    SCOPED_TRACE(file.string());
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask 0077 keeps the group's and others' bits, so the file may have any owner bits but
    // nothing else. The folder is held to exactly 0700.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  struct stat st {};
  ASSERT_EQ(stat(fs::path(toUtf8(user->GetCacheDirectory())).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the user's folder itself
}

TEST_F(CacheRootTest, DeleteRemovesTheCacheAndBeginRewriteKeepsItUntilFlushed) {
  auto c = open("gone");
  fill(*c, 3);
  c->FlushCacheSnapshot();
  // BeginRewrite empties the cache in memory and leaves the published file alone, so a second
  // cache opened at this point still finds it.
  c->BeginRewrite();
  EXPECT_EQ(c->getRecordCount(), 0);
  bool found = false;
  open("gone", vcPersistentCache::kJobOnly, &found);
  EXPECT_TRUE(found);
  c->Delete();
  // The directory may be empty after Delete. An empty path does not exist either, so both outcomes
  // meet the check.
  EXPECT_FALSE(
      fs::exists(c->GetCacheDirectory().empty() ? fs::path() : fs::path(toUtf8(c->GetCacheDirectory()))));
  open("gone", vcPersistentCache::kJobOnly, &found);
  EXPECT_FALSE(found);
  // A snapshot that is not there makes the reload answer false; raising is kept for one that is
  // there but damaged.
  EXPECT_FALSE(c->ReloadCacheSnapshot());
}

TEST_F(CacheRootTest, DamagedSnapshotsRaiseNamingCacheAndRecord) {
  auto c = open("fragile");
  fill(*c, 10);
  c->FlushCacheSnapshot();
  const fs::path file = snapshotOf(*c);
  const auto size = fs::file_size(file);
  // Each row damages a fresh copy of these bytes, so damage never adds up from row to row.
  const std::string original = testsupport::fileBytes(file);
  struct Row {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* expected;
  };
  // The offsets follow the layout: records, then the record table, then an end mark of 16 bytes.
  // Cutting at size - 16 removes just the mark, while size - 20 falls in the table's last four
  // bytes. The ten records "record 0" to "record 9" have 8 bytes each, hence the 80 in the first
  // message. Index 7 of "record 9" is its digit, which the flip turns from '9' into 'y'.
  const Row rows[] = {
      {"cut in the records", [&](std::string& s) { s.resize(s.find("record 9") + 3); },
       "the file is shorter than its header says (10 records of 80 bytes)"},
      {"cut in the record table", [&](std::string& s) { s.resize(size - 20); },
       "the file is shorter than its header says (10 records)"},
      {"flipped byte in a record", [&](std::string& s) { s[s.find("record 9") + 7] ^= 0x40; },
       "record 9 (numbered from 0) of 10 fails its checksum"},
      {"flipped byte in the record table", [&](std::string& s) { s[size - 20] ^= 0x40; },
       "its record table fails its checksum"},
      {"end mark missing", [&](std::string& s) { s.resize(size - 16); }, "end of the file"},
      {"header damaged", [](std::string& s) { s[20] ^= 1; }, "header fails its checksum"},
      {"not a snapshot", [](std::string& s) { s = std::string(100, 'x'); }, "not a cache snapshot"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = original;
    row.damage(bytes);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    auto reader = open("fragile");
    try {
      reader->ReloadCacheSnapshot();
      // FAIL returns from the test instead of throwing, so the catch below does not see it and the
      // remaining rows are not run.
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr("Cache \"fragile\" is damaged"));
      EXPECT_THAT(e.utf8(), HasSubstr(row.expected));
    }
  }
}

TEST_F(CacheRootTest, LargeSnapshotsAreReadInPlaceAndCopiedWhenChanged) {
  // Records of 100 bytes or so: 20,000 of them are well over the size that is mapped.
  const auto text = [](int i) { return "record " + std::to_string(i) + std::string(90, 'a' + i % 26); };
  const auto fillLarge = [&](vcCache& c, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string s = text(i);
      c.write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
      c.SaveRecord();
    }
  };
  // A record is 90 letters after "record <i>", so 98 to 102 bytes, and 20,000 of them come to
  // about 2 MB.
  constexpr int kCount = 20000;
  auto c = open("large");
  fillLarge(*c, kCount);
  c->FlushCacheSnapshot();

  auto reader = open("large");
  ASSERT_TRUE(reader->ReloadCacheSnapshot());
  EXPECT_TRUE(reader->isMapped());
  ASSERT_EQ(reader->getRecordCount(), kCount);
  for (int i : {0, 1, kCount / 2, kCount - 1}) EXPECT_EQ(recordText(*reader, i), text(i));

  // Another writer publishes a new snapshot: the records already loaded stay as they were.
  auto other = open("large");
  fillLarge(*other, 3);
  // The reader still has the earlier file mapped. Its records can stay intact only if publishing
  // puts a new file in place instead of truncating and rewriting the mapped one.
  other->FlushCacheSnapshot();
  EXPECT_EQ(recordText(*reader, kCount - 1), text(kCount - 1));

  // Appending copies the records first; the result is stored whole.
  const std::string extra = "one more";
  reader->write(reinterpret_cast<const unsigned char*>(extra.data()), static_cast<unsigned>(extra.size()));
  reader->SaveRecord();
  EXPECT_FALSE(reader->isMapped());
  // This replaces the three-record snapshot published by the other cache, as the last publication
  // wins. The reload below therefore finds 20,001 records, not 3 or 4.
  reader->FlushCacheSnapshot();
  auto again = open("large");
  ASSERT_TRUE(again->ReloadCacheSnapshot());
  ASSERT_EQ(again->getRecordCount(), kCount + 1);
  EXPECT_EQ(recordText(*again, kCount - 1), text(kCount - 1));
  EXPECT_EQ(recordText(*again, kCount), extra);

  // A damaged record in a mapped snapshot is found when it is loaded.
  const fs::path file = snapshotOf(*again);
  std::string bytes = testsupport::fileBytes(file);
  // Index 5 is the 'd' of "record", which becomes 'D'. The length stays the same, so only the
  // record's checksum can give the change away.
  bytes[bytes.find(text(kCount - 1)) + 5] ^= 0x20;  // inside record kCount - 1
  // This truncates and rewrites the very file that again was loaded from, so again must not be
  // read after this point.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  auto damaged = open("large");
  try {
    damaged->ReloadCacheSnapshot();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("record " + std::to_string(kCount - 1) + " (numbered from 0) of " +
                                    std::to_string(kCount + 1) + " fails its checksum"));
  }
}

TEST_F(CacheRootTest, ASnapshotPublishedInSlicesLoadsWhole) {
  // Over 32 MiB, so that its checksums and bytes are done in several slices; records of uneven
  // lengths put the slices' edges inside records.
  const auto text = [](int i) {
    // The product is taken before the remainder, so the run of letters is 100,000 to 104,999 long.
    // For i = 200, 7400 % 5000 = 2400 gives 102,400 letters after the three digits. The 400
    // records thus exceed 40,000,000 bytes, about 38 MiB.
    return std::to_string(i) + std::string(100000 + i * 37 % 5000, 'a' + i % 26);
  };
  constexpr int kCount = 400;
  auto c = open("sliced");
  for (int i = 0; i < kCount; ++i) {
    const std::string s = text(i);
    c->write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
    c->SaveRecord();
  }
  c->FlushCacheSnapshot();
  auto reader = open("sliced");
  ASSERT_TRUE(reader->ReloadCacheSnapshot());  // every record's checksum is checked here
  ASSERT_EQ(reader->getRecordCount(), kCount);
  // ASSERT stops at the first mismatch; EXPECT could print hundreds of texts of 100 kB each.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(recordText(*reader, i), text(i)) << "record " << i;
}

TEST_F(CacheRootTest, AStreamedSnapshotHoldsTheBytesOfOnePublishedAtOnce) {
  // Records of uneven lengths, some long enough that the file is handed to the disk as it is
  // written and the writing thread makes its caller wait.
  const auto text = [](int i, std::size_t longer) {
    // With longer at 0 the padding is 0 to 12 letters. A larger value is added to every fifth
    // record, starting with record 0.
    return "record " + std::to_string(i) + std::string(i % 13 + (i % 5 == 0 ? longer : 0), 'a' + i % 26);
  };
  struct Case {
    const char* name;
    bool threaded;
    int held;   // records held by the cache when the streaming starts
    int count;  // records in all
    int run;    // records to a run given to StreamRecords
    std::size_t longer;
  };
  // Several runs do not divide evenly: 40 records in runs of 7 end with a run of 5, and 190 in
  // runs of 16 with one of 14. In the last case 80 of the 400 records exceed 1 MiB, which makes a
  // file of over 80 MiB.
  const Case cases[] = {
      {"nothing streamed", true, 5, 5, 4, 0},      {"nothing held", false, 0, 40, 7, 0},
      {"held and streamed", false, 10, 200, 1, 0}, {"on a thread", true, 10, 200, 16, 0},
      {"no records at all", true, 0, 0, 1, 0},     {"large, on a thread", true, 3, 400, 9, 1u << 20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Both caches use the same identifier because it is stored in the header; with different ones
    // the files could not be equal.
    auto serial = open("streamed");
    for (int i = 0; i < k.count; ++i) {
      const std::string s = text(i, k.longer);
      serial->write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
      serial->SaveRecord();
    }
    serial->FlushCacheSnapshot();
    // Read now, since the streamed cache publishes over this same file further down.
    const std::string expected = cache_test::snapshotBytesApartFromTime(snapshotOf(*serial));

    auto c = open("streamed");
    for (int i = 0; i < k.held; ++i) {
      const std::string s = text(i, k.longer);
      c->write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
      c->SaveRecord();
    }
    ASSERT_TRUE(c->BeginStreamedSnapshot(k.threaded));
    EXPECT_TRUE(c->IsStreaming());
    // Streaming goes on at the number where the held records stopped, so the file should hold them
    // in the order of the serial one.
    cache_test::streamRecordsInRuns(*c, k.held, k.count, k.run, [&](int i) { return text(i, k.longer); });
    c->FlushCacheSnapshot();
    EXPECT_FALSE(c->IsStreaming());
    // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two files of many
    // megabytes.
    EXPECT_TRUE(cache_test::snapshotBytesApartFromTime(snapshotOf(*c)) == expected);
    // The records are read from the published file, and the file loads.
    ASSERT_EQ(c->getRecordCount(), k.count);
    for (int i : {0, k.count / 2, k.count - 1}) {
      // With no records the list is 0, 0 and -1, and this guard skips them all.
      if (i >= 0 && i < k.count) {
        EXPECT_EQ(recordText(*c, i), text(i, k.longer));
      }
    }
    EXPECT_TRUE(c->IsSnapshotCurrent());
    auto reader = open("streamed");
    ASSERT_TRUE(reader->ReloadCacheSnapshot());
    EXPECT_EQ(reader->getRecordCount(), k.count);
  }
}

TEST_F(CacheRootTest, AStreamedSnapshotThatIsNotPublishedLeavesNoFile) {
  auto c = open("dropped");
  fill(*c, 3);
  c->FlushCacheSnapshot();
  for (const bool threaded : {false, true}) {
    ASSERT_TRUE(c->BeginStreamedSnapshot(threaded));
    std::vector<unsigned char> bytes{'x', 'y'};
    // Ends are offsets just past each record, counted from the start of the run: one record of two
    // bytes ends at 2.
    const std::uint64_t end = 2;
    std::uint32_t sum = 0;
    vcPersistentCache::SnapshotChecksums(bytes.data(), &end, 1, &sum);
    c->StreamRecords(bytes, &end, &sum, 1);
    // Clear comes where a flush would publish, so the streaming is given up with a record already
    // handed over.
    c->Clear();
    EXPECT_FALSE(c->IsStreaming());
  }
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(snapshotOf(*c).parent_path()))
    if (e.path().filename() != ".lock") files.push_back(e.path().filename().string());
  // Exactly one name is allowed, so a partly written file left under another name would fail here.
  // The three records read below show that the earlier snapshot was not touched.
  EXPECT_THAT(files, ::testing::ElementsAre("snapshot.bin"));
  auto reader = open("dropped");
  ASSERT_TRUE(reader->ReloadCacheSnapshot());
  EXPECT_EQ(reader->getRecordCount(), 3);
  auto anonymous = make<vcPersistentCache>();
  EXPECT_FALSE(anonymous->BeginStreamedSnapshot(true));  // no identifier: nothing to stream into
}

// The file is given as fixed bytes, so the check does not depend on the layout that today's writer
// produces. Generating the table again with the current writer would defeat it.
TEST_F(CacheRootTest, ASnapshotOfTheEarlierLayoutIsRead) {
  // Published by the layout that put the tables before the records: three compact records of
  // the host record class with "Name" ("row <i>") and "Count" (10 i), marked passed.
  static const unsigned char kEarlierLayout[] = {
      0x44, 0x52, 0x56, 0x43, 0x41, 0x43, 0x48, 0x45, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9f, 0xf6,
      0xd3, 0xf6, 0x88, 0xc9, 0xda, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x72, 0x6f,
      0x6f, 0x74, 0x06, 0x6f, 0x6c, 0x64, 0x93, 0xa0, 0xeb, 0xeb, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x02, 0x01, 0x22, 0x71, 0x75, 0x6f, 0x72, 0x6c, 0x2e, 0x43, 0x44, 0x61, 0x74, 0x61, 0x52, 0x65,
      0x63, 0x6f, 0x72, 0x64, 0x02, 0x08, 0x4e, 0x61, 0x6d, 0x65, 0x0a, 0x43, 0x6f, 0x75, 0x6e, 0x74, 0x34,
      0x2e, 0x63, 0x8f, 0x11, 0x00, 0x00, 0x00, 0xe7, 0x45, 0x3f, 0xfb, 0x11, 0x00, 0x00, 0x00, 0xf6, 0xc6,
      0x28, 0xa1, 0x11, 0x00, 0x00, 0x00, 0x7e, 0x4a, 0xc2, 0x3e, 0xef, 0x72, 0xd0, 0xca, 0x00, 0x00, 0x04,
      0x04, 0x01, 0x01, 0x06, 0x0a, 0x72, 0x6f, 0x77, 0x20, 0x30, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x04,
      0x04, 0x01, 0x01, 0x06, 0x0a, 0x72, 0x6f, 0x77, 0x20, 0x31, 0x01, 0x03, 0x14, 0x00, 0x00, 0x00, 0x04,
      0x04, 0x01, 0x01, 0x06, 0x0a, 0x72, 0x6f, 0x77, 0x20, 0x32, 0x01, 0x03, 0x28, 0x00, 0x44, 0x52, 0x56,
      0x43, 0x45, 0x4e, 0x44, 0x2e, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto c = open("earlier");
  // Nothing has been flushed for this identifier, so the folder is created here before the bytes
  // go in.
  fs::create_directories(snapshotOf(*c).parent_path());
  std::ofstream(snapshotOf(*c), std::ios::binary)
      .write(reinterpret_cast<const char*>(kEarlierLayout), sizeof kEarlierLayout);
  ASSERT_TRUE(c->ReloadCacheSnapshot());
  ASSERT_EQ(c->getRecordCount(), 3);
  for (int i = 0; i < 3; ++i) {
    c->GetRecord(i);
    Ptr<iDataRecord> r;
    coding::readRecord(*c, r);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getOutcome(), 1);
    EXPECT_EQ(toUtf8(r->getProperties()->getProperty(W("Name"))->getValue()->getString()),
              "row " + std::to_string(i));
    EXPECT_EQ(r->getProperties()->getProperty(W("Count"))->getValue()->getInteger(), 10 * i);
  }
}

TEST_F(CacheRootTest, ACacheWrittenByAnotherProcessIsRead) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child has the scratch root already, as fork copies the memory in which SetUp left it.
  if (child == 0) {
    auto c = make<vcPersistentCache>();
    c->Reset(nullptr, W("Default"), W("shared"), W("job1"), vcPersistentCache::kJobOnly);
    fill(*c, 42);
    c->FlushCacheSnapshot();
    // _exit skips destructors and exit handlers. Returning instead would let the child carry on as
    // a second test runner and remove the scratch folder that the parent is about to read.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto c = open("shared");
  ASSERT_TRUE(c->ReloadCacheSnapshot());
  EXPECT_EQ(c->getRecordCount(), 42);
  EXPECT_EQ(recordText(*c, 41), "record 41");
}

TEST_F(CacheRootTest, AWriterKilledWhilePublishingLeavesAWholeSnapshot) {
  auto c = open("survivor");
  fill(*c, 3);
  c->FlushCacheSnapshot();
  // The child sends one byte once its records are in memory, so the wait before the kill is spent
  // on publishing and not on filling.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto big = make<vcPersistentCache>();
    big->Reset(nullptr, W("Default"), W("survivor"), W("job1"), vcPersistentCache::kJobOnly);
    fill(*big, 300000);
    (void)!write(ready[1], "x", 1);
    for (;;) big->FlushCacheSnapshot();  // publishes again and again until killed
  }
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  // 150,000 microseconds give the child time to be publishing when the signal comes. The exact
  // moment varies, so the checks below accept more than one result.
  usleep(150000);
  kill(child, SIGKILL);
  // Waiting for the child ensures that it has ended and writes nothing more while the folder is
  // examined.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  auto reader = open("survivor");
  ASSERT_TRUE(reader->ReloadCacheSnapshot());  // a torn snapshot would raise here
  const int n = reader->getRecordCount();
  // 3 means that the kill came before the first big publication was in place, 300000 that at least
  // one was. Any other count would be a mixture.
  EXPECT_TRUE(n == 3 || n == 300000) << n;
  EXPECT_EQ(recordText(*reader, n - 1), "record " + std::to_string(n - 1));
  // The next publication clears what the killed writer left aside.
  reader->FlushCacheSnapshot();
  for (const auto& e : fs::directory_iterator(toUtf8(reader->GetCacheDirectory())))
    EXPECT_EQ(e.path().filename(), "snapshot.bin");
}

TEST_F(CacheRootTest, DefaultRootIsPerUser) {
  // An empty root selects the default. No cache is opened until the scratch root is back, so
  // nothing is written under the default folder.
  vcPersistentCache::SetCacheRoot("");
  const std::string root = vcPersistentCache::GetCacheRoot();
  EXPECT_THAT(root, ::testing::EndsWith("dravelin"));
  vcPersistentCache::SetCacheRoot(root_.string());
  EXPECT_EQ(vcPersistentCache::GetCacheRoot(), root_.string());
}
