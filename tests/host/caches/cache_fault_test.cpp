// vcPersistentCache under faults and load: several writer processes publishing one cache while
// readers reload it, writers killed at random points, and a file-size limit that makes the disk
// "full". Whatever happens, a reader must find a whole snapshot of some run that finished, and a
// writer that could not store its records must be told so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quorl/checkpoint_cache.h"
#include "quorl/index_data_utils.h"
#include "tests/host/caches/scratch_cache_root.h"
#include "tests/host/caches/snapshot_test_support.h"
#include "tests/support/file_size_limited_child.h"

using namespace quorl;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Every run writes recordsOf(run) records; record i of run r holds a text naming r, i and the
// run's count, padded with a filler that depends on r and i, so a reader can tell which run wrote
// a record and that it is whole.
int recordsOf(int run) { return 5 + (run * 37) % 90; }

std::string recordFor(int run, int i, int count) {
  std::string s =
      "run=" + std::to_string(run) + " i=" + std::to_string(i) + " n=" + std::to_string(count) + " ";
  const std::size_t pad = static_cast<std::size_t>((run * 13 + i * 7) % 200);
  for (std::size_t k = 0; k < pad; ++k) s.push_back(static_cast<char>('a' + (run + i + k) % 26));
  return s + "|end";
}

void writeRecord(vcCache& c, const std::string& s) {
  c.write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
  c.SaveRecord();
}

std::string recordText(vcCache& c, int i) {
  c.GetRecord(i);
  std::string s(c.getRemainingBytes(), '\0');
  c.read(reinterpret_cast<unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
  return s;
}

// Checks that the loaded records are exactly those of one run (records count(run) long, every
// record the expected text); answers the run, or -1 with a reason in why.
int wholeRunIn(vcCache& c, std::string& why, int (*count)(int) = recordsOf) {
  const int n = c.getRecordCount();
  if (n == 0) {
    why = "the snapshot holds no record";
    return -1;
  }
  int run = -1;
  if (std::sscanf(recordText(c, 0).c_str(), "run=%d ", &run) != 1) {
    why = "record 0 names no run: " + recordText(c, 0);
    return -1;
  }
  if (count(run) != n) {
    why = "run " + std::to_string(run) + " wrote " + std::to_string(count(run)) +
          " records, the snapshot holds " + std::to_string(n);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    if (recordText(c, i) != recordFor(run, i, n)) {
      why = "record " + std::to_string(i) + " is not run " + std::to_string(run) + "'s: " + recordText(c, i);
      return -1;
    }
  }
  return run;
}

class CacheFaultTest : public cache_test::ScratchCacheRoot {
 protected:
  CacheFaultTest() : ScratchCacheRoot("cachefault") {}

  template <class Cache = vcPersistentCache>
  static Ptr<Cache> open(const char* id) {
    auto c = make<Cache>();
    c->Reset(nullptr, W("Default"), fromUtf8(id), W("job1"), vcPersistentCache::kJobOnly);
    return c;
  }
  // One whole run: the cache started afresh, the run's records, then published.
  template <class Cache = vcPersistentCache>
  static void publishRun(const char* id, int run) {
    auto c = open<Cache>(id);
    c->BeginRewrite();
    const int n = recordsOf(run);
    for (int i = 0; i < n; ++i) writeRecord(*c, recordFor(run, i, n));
    c->FlushCacheSnapshot();
  }
  std::vector<std::string> filesOf(const char* id) const {
    std::vector<std::string> names;
    auto c = open(id);
    for (const auto& e : fs::directory_iterator(toUtf8(c->GetCacheDirectory())))
      names.push_back(e.path().filename().string());
    return names;
  }
};

// Exit status of a child that ran f: 0 when it returned true, 1 when false, 2 when it threw.
template <class F>
[[noreturn]] void runChild(F f) {
  int code = 2;
  try {
    code = f() ? 0 : 1;
  } catch (...) {
  }
  _exit(code);
}

int waitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST_F(CacheFaultTest, ConcurrentWritersAndReadersOnlyEverSeeWholeRuns) {
  constexpr int kWriters = 4;
  constexpr int kRunsEach = 6;
  constexpr int kReaders = 2;
  publishRun("shared", 0);  // readers always find a snapshot

  int finished[2];
  ASSERT_EQ(pipe(finished), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(finished[0]);
      runChild([&] {
        for (int k = 0; k < kRunsEach; ++k) {
          const int run = 1 + w * kRunsEach + k;
          publishRun("shared", run);
          if (::write(finished[1], &run, sizeof run) != sizeof run)
            return false;  // one atomic report per run
        }
        return true;
      });
    }
    writers.push_back(pid);
  }
  close(finished[1]);

  // Readers reload until the writers are done (a stop file), checking every snapshot they get.
  const fs::path stop = root_ / "stop";
  const fs::path problems = root_ / "problems";
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      runChild([&] {
        auto c = open("shared");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int loads = 0;
        while (std::chrono::steady_clock::now() < deadline) {
          const bool last = fs::exists(stop);  // one more load after the writers finished
          if (!c->ReloadCacheSnapshot()) return false;
          std::string why;
          if (wholeRunIn(*c, why) < 0) {
            if (FILE* f = std::fopen(problems.c_str(), "a")) {
              std::fprintf(f, "%s\n", why.c_str());
              std::fclose(f);
            }
            return false;
          }
          ++loads;
          if (last) break;
        }
        return loads > 0;
      });
    }
    readers.push_back(pid);
  }

  std::set<int> done = {0};
  int run = 0;
  while (::read(finished[0], &run, sizeof run) == sizeof run) done.insert(run);
  close(finished[0]);
  for (pid_t pid : writers) EXPECT_EQ(waitFor(pid), 0) << "a writer failed";
  {
    std::FILE* f = std::fopen(stop.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  for (pid_t pid : readers) EXPECT_EQ(waitFor(pid), 0) << "a reader failed";
  EXPECT_FALSE(fs::exists(problems)) << "see " << problems;
  EXPECT_EQ(done.size(), static_cast<std::size_t>(1 + kWriters * kRunsEach));

  auto c = open("shared");
  ASSERT_TRUE(c->ReloadCacheSnapshot());
  std::string why;
  const int last = wholeRunIn(*c, why);
  ASSERT_GE(last, 0) << why;
  EXPECT_TRUE(done.count(last)) << "run " << last << " never finished";
  EXPECT_THAT(filesOf("shared"), ::testing::ElementsAre("snapshot.bin"));  // nothing left aside
}

TEST_F(CacheFaultTest, WritersKilledAtRandomPointsLeaveTheLastPublishedSnapshot) {
  // A writer publishes after every few records (a count that tells its run), so the cache holds
  // a growing prefix; it is killed after a random number of records, often in mid-publication.
  constexpr int kRounds = 12;
  constexpr int kEvery = 7;
  std::mt19937 random(20240611u);
  const auto started = std::chrono::steady_clock::now();
  std::set<int> published;  // record counts found after earlier rounds
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const int killAfter = std::uniform_int_distribution<int>(1, 60)(random);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(progress[0]);
      auto c = open("victim");
      c->BeginRewrite();
      for (int i = 0;; ++i) {
        // Records of round r, in a cache holding i + 1 records once this one is saved.
        const std::string s = "round=" + std::to_string(round) + " i=" + std::to_string(i) + " " +
                              std::string(static_cast<std::size_t>(50 + (round * 31 + i) % 400), 'x');
        writeRecord(*c, s);
        if ((i + 1) % kEvery == 0) c->FlushCacheSnapshot();
        char b = 'r';
        if (::write(progress[1], &b, 1) != 1) _exit(3);
      }
    }
    close(progress[1]);
    int seen = 0;
    char b;
    while (seen < killAfter && ::read(progress[0], &b, 1) == 1) ++seen;
    kill(pid, SIGKILL);
    EXPECT_EQ(waitFor(pid), 128 + SIGKILL);
    close(progress[0]);

    auto c = open("victim");
    const bool any = c->ReloadCacheSnapshot();  // a torn snapshot would raise here
    if (!any) {
      EXPECT_TRUE(published.empty()) << "a published cache vanished";
      continue;
    }
    const int n = c->getRecordCount();
    ASSERT_GT(n, 0);
    EXPECT_EQ(n % kEvery, 0) << "only whole publications count";
    int writtenBy = -1;
    ASSERT_EQ(std::sscanf(recordText(*c, 0).c_str(), "round=%d ", &writtenBy), 1);
    EXPECT_LE(writtenBy, round);
    if (killAfter >= kEvery) {  // this round had published at least killAfter rounded down
      EXPECT_EQ(writtenBy, round);
      EXPECT_GE(n, killAfter / kEvery * kEvery);
    }
    for (int i = 0; i < n; ++i) {
      const std::string want = "round=" + std::to_string(writtenBy) + " i=" + std::to_string(i) + " " +
                               std::string(static_cast<std::size_t>(50 + (writtenBy * 31 + i) % 400), 'x');
      ASSERT_EQ(recordText(*c, i), want) << "record " << i;
    }
    published.insert(n);
  }
  // The next publication removes what the killed writers left aside.
  publishRun("victim", 1);
  EXPECT_THAT(filesOf("victim"), ::testing::ElementsAre("snapshot.bin"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(CacheFaultTest, AFullDiskFailsThePublicationAndKeepsThePreviousSnapshot) {
  // Both cache kinds; the checkpoint store publishes the same way. A snapshot streamed while the
  // records come fails in the same words, whether the write that fails is the caller's or its
  // writing thread's, and wherever the fault surfaces.
  struct Case {
    const char* id;
    bool checkpoint;
    bool streamed = false;
    bool threaded = false;
  };
  for (const Case& k :
       {Case{"plain", false}, Case{"checkpoint", true}, Case{"streamed", false, true, false},
        Case{"streamed-threaded", false, true, true}, Case{"streamed-checkpoint", true, true, true}}) {
    SCOPED_TRACE(k.id);
    if (k.checkpoint)
      publishRun<vcCheckpointCache>(k.id, 3);
    else
      publishRun(k.id, 3);
    // Files may grow to 16 KiB: the previous snapshot fits, this run's (about 1 MB) does not.
    const testsupport::ChildReport child =
        testsupport::runWithFileSizeLimit(16 * 1024, [&](std::string& message) {
          Ptr<vcPersistentCache> c =
              k.checkpoint ? Ptr<vcPersistentCache>(open<vcCheckpointCache>(k.id)) : open(k.id);
          c->BeginRewrite();
          try {
            if (!k.streamed) {
              for (int i = 0; i < 5000; ++i) writeRecord(*c, recordFor(1, i, 5000));
            } else {
              for (int i = 0; i < 10; ++i) writeRecord(*c, recordFor(1, i, 5000));  // held ones
              if (!c->BeginStreamedSnapshot(k.threaded)) return 5;
              cache_test::streamRecordsInRuns(*c, 10, 5000, 64, [](int i) { return recordFor(1, i, 5000); });
            }
            c->FlushCacheSnapshot();
          } catch (const Exception& e) {
            c->Clear();  // a streamed file not published goes with it
            message = e.utf8();
            return 0;
          }
          return 1;  // reported success although the file could not be written
        });
    ASSERT_EQ(child.exitCode, 0) << "the publication did not fail";
    const std::string& message = child.output;
    EXPECT_THAT(message, HasSubstr("Cannot write the cache file"));
    EXPECT_THAT(message, HasSubstr("/.snapshot.tmp."));
    EXPECT_THAT(message, HasSubstr("File too large"));

    auto c = k.checkpoint ? Ptr<vcPersistentCache>(open<vcCheckpointCache>(k.id)) : open(k.id);
    ASSERT_TRUE(c->ReloadCacheSnapshot());
    std::string why;
    EXPECT_EQ(wholeRunIn(*c, why), 3) << why;
    EXPECT_THAT(filesOf(k.id), ::testing::ElementsAre("snapshot.bin"));  // the partial file is gone
  }
}

TEST_F(CacheFaultTest, AJoinIndexThatCannotBeStoredStaysInMemory) {
  // The index file is the cache's own "cache_stats.bin"; with the disk full it is not written,
  // and the hash still answers.
  publishRun("indexed", 2);
  auto c = open("indexed");
  const std::string indexPath = toUtf8(c->GetCacheDirectory()) + "/cache_stats.bin";
  const testsupport::ChildReport child = testsupport::runWithFileSizeLimit(256, [&](std::string&) -> int {
    runChild([&] {
      CIndexDataUtils index;
      Array<WString> names;
      names.push_back(W("K"));
      index.InitializeHash(nullptr, true, StringValue::classTag(), true, false, 0xFFFFFFFFu, names, W("true"),
                           fromUtf8(indexPath), 500, false);
      if (!index.fillRequired()) return false;
      for (int i = 0; i < 500; ++i) index.AddToHash(W("key") + W(std::to_string(i % 50)), i);
      index.CloseIndexFile(500);
      auto key = CPropertyCollection::newInstance();
      key->setString(W("K"), W("key7"));
      return index.indexFilePath().empty() && index.setKey(key.get()) == iIndexData::kMatched &&
             index.matchCount() == 10;
    });
  });
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_FALSE(fs::exists(indexPath));
  EXPECT_THAT(filesOf("indexed"), ::testing::ElementsAre("snapshot.bin"));  // no partial index left
}

TEST_F(CacheFaultTest, AnIndexStoredAfterAnotherWriterPublishedDescribesItsOwnSnapshot) {
  // Writer A publishes and indexes its records; B replaces the snapshot before A stores the
  // index. A's index must not pass for an index of B's snapshot.
  auto a = open("race");
  a->BeginRewrite();
  for (int i = 0; i < 10; ++i) writeRecord(*a, recordFor(1, i, 10));
  const std::string indexPath = toUtf8(a->GetCacheDirectory()) + "/cache_stats.bin";
  Array<WString> names;
  names.push_back(W("K"));
  auto initialize = [&](CIndexDataUtils& index) {
    index.InitializeHash(nullptr, true, StringValue::classTag(), true, false, 0xFFFFFFFFu, names, W("true"),
                         fromUtf8(indexPath), 10, false);
  };
  CIndexDataUtils indexA;
  initialize(indexA);
  for (int i = 0; i < 10; ++i) indexA.AddToHash(W("a") + W(std::to_string(i)), i);
  EXPECT_FALSE(a->IsSnapshotCurrent());  // nothing published or loaded yet
  a->FlushCacheSnapshot();
  EXPECT_TRUE(a->IsSnapshotCurrent());

  auto b = open("race");
  b->BeginRewrite();
  for (int i = 0; i < 10; ++i) writeRecord(*b, recordFor(2, i, 10));
  b->FlushCacheSnapshot();
  EXPECT_FALSE(a->IsSnapshotCurrent());
  EXPECT_TRUE(b->IsSnapshotCurrent());

  indexA.setSourceDescription(a->DescribeSnapshot());
  indexA.CloseIndexFile(10);
  ASSERT_TRUE(fs::exists(indexPath));
  CIndexDataUtils later;
  initialize(later);
  EXPECT_FALSE(later.loadedFromFile()) << "A's index was taken for B's snapshot";

  // Stored for the snapshot in place, the index is reused.
  auto reader = open("race");
  ASSERT_TRUE(reader->ReloadCacheSnapshot());
  EXPECT_TRUE(reader->IsSnapshotCurrent());
  for (int i = 0; i < 10; ++i) later.AddToHash(W("b") + W(std::to_string(i)), i);
  later.setSourceDescription(reader->DescribeSnapshot());
  later.CloseIndexFile(10);
  CIndexDataUtils again;
  initialize(again);
  EXPECT_TRUE(again.loadedFromFile());
}
