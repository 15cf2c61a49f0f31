// Cache folders reached from the cache root without following links: links planted below the
// root lead no write, read, listing or deletion out of it.
#include "quorl/cache_folder.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "quorl/persistent_cache.h"
#include "tests/host/caches/scratch_cache_root.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_of.h"

using namespace quorl;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using testsupport::messageOf;

// The parent folders are made first because an ofstream does not create them, and a failed open
// would pass unnoticed here. Binary mode keeps the text byte for byte.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Each test plants links below root_ that lead to out_, runs cache operations over them and then
// compares out_ with before_. The cache under test may change root_ freely; out_ has to stay as it
// was recorded.
class CacheFolderTest : public cache_test::ScratchCacheRoot {
 protected:
  CacheFolderTest() : ScratchCacheRoot("cachefolder") {}
  void SetUp() override {
    ScratchCacheRoot::SetUp();
    // The suffix is appended to the string, not joined as a path, so the tree lies beside the
    // root: a root /tmp/r gives /tmp/r-outside.
    out_ = root_.string() + "-outside";
    fs::create_directories(out_);
    // What a planted link leads to: a cache-like tree outside the root.
    writeFile(out_ / "job/_/victim/snapshot.bin", "not yours");
    writeFile(out_ / "job/_/victim/keep.txt", "keep");
    // The name has the shape of the snapshot's temporary files, so a clean-up of leftovers that
    // followed a link would find something to remove.
    writeFile(out_ / ".snapshot.tmp.999999999.1", "left by someone");
    writeFile(out_ / "cache_stats.bin.tmp.1", "keep");
    // Recorded last, when the planted files are all in place. A test that adds to out_ and still
    // wants the comparison has to record it again.
    before_ = tree(out_);
  }
  void TearDown() override {
    fs::remove_all(out_);
    ScratchCacheRoot::TearDown();
  }

  // Every path below folder with its content (links as their targets).
  static std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> t;
    // The iterator does not descend into linked folders by default, so a link is recorded as an
    // entry and its target is not walked.
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string rel = e.path().lexically_relative(folder).string();
      // Asked before is_regular_file, which follows links and would record a linked file as if it
      // were a plain one.
      if (e.is_symlink())
        t[rel] = "-> " + fs::read_symlink(e.path()).string();
      else if (e.is_regular_file())
        t[rel] = testsupport::fileBytes(e.path());
      else
        t[rel] = "(folder)";
    }
    return t;
  }
  // Comparing whole maps catches added and removed entries as well as changed content and changed
  // link targets.
  void expectOutsideUntouched() const { EXPECT_EQ(tree(out_), before_); }

  // The folder this leads to is <root>/<category>/job/_/<id>; "Default" and "through" give
  // Default/job/_/through.
  Ptr<vcPersistentCache> cacheIn(const char* category, const char* id) {
    auto c = make<vcPersistentCache>();
    c->Reset(nullptr, fromUtf8(category), fromUtf8(id), W(""), vcPersistentCache::kJobOnly);
    return c;
  }
  // Leaves the record in the cache object; tests that need it in a snapshot file call
  // FlushCacheSnapshot afterwards.
  static void addRecord(vcCache& c, const std::string& s) {
    c.write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
    c.SaveRecord();
  }

  fs::path out_;
  std::map<std::string, std::string> before_;
};

}  // namespace

TEST_F(CacheFolderTest, APlantedCategoryLinkLeadsNothingOutOfTheRoot) {
  // The link stands where a category folder would, so EvilCat/job/_/victim resolves to the victim
  // folder that SetUp made. Following it would therefore find a plausible cache, not a missing
  // path.
  fs::create_directory_symlink(out_, root_ / "EvilCat");
  auto c = make<vcPersistentCache>();
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // The cases share one cache object and run in this order, so the later ones work on the folder
  // named by the refused open.
  const Case cases[] = {
      {"open", [&] { c->Reset(nullptr, W("EvilCat"), W("victim"), W(""), vcPersistentCache::kJobOnly); }},
      {"reload", [&] { c->ReloadCacheSnapshot(); }},
      {"delete", [&] { c->Delete(); }},
      {"write",
       [&] {
         addRecord(*c, "x");
         c->FlushCacheSnapshot();
       }},
      {"list", [&] { caches::listFolders((root_ / "EvilCat/job/_").string()); }},
      {"describe", [&] {
         // A link among the folders of the path raises, whereas a link in place of the snapshot
         // file itself makes GetCacheInfo return false, as a later test shows.
         vcPersistentCache::CacheInfo info;
         vcPersistentCache::GetCacheInfo(fromUtf8((root_ / "EvilCat/job/_/victim").string()), info);
       }}};
  // Reset names the folder even though it refuses it, so the other operations can be tried on it.
  EXPECT_THAT(messageOf(cases[0].run), HasSubstr("EvilCat is a symbolic link"));
  ASSERT_THAT(toUtf8(c->GetCacheDirectory()), HasSubstr("EvilCat/job/_/victim"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string m = messageOf(k.run);
    EXPECT_THAT(m, HasSubstr("is a symbolic link"));
    EXPECT_THAT(m, HasSubstr((root_ / "EvilCat").string()));
    expectOutsideUntouched();
  }
  WString path;
  // Building the path reports the refusal through its return value, not through an exception.
  EXPECT_FALSE(vcPersistentCache::ConstructCacheDirectoryPath(nullptr, W("EvilCat"), W("victim"), W(""),
                                                              vcPersistentCache::kJobOnly, path));
}

TEST_F(CacheFolderTest, ALinkedCacheFolderIsNeitherWrittenNorCleanedThrough) {
  fs::create_directories(root_ / "Default/job/_");
  // Here the category is a real folder and the last component, the cache's own folder, is the
  // link.
  fs::create_directory_symlink(out_, root_ / "Default/job/_/linked");
  auto c = make<vcPersistentCache>();
  EXPECT_THAT(
      messageOf([&] { c->Reset(nullptr, W("Default"), W("linked"), W(""), vcPersistentCache::kJobOnly); }),
      HasSubstr("linked is a symbolic link"));
  // A refused Reset still leaves the object able to take records in memory; the refusal comes
  // again at the flush.
  addRecord(*c, "record");
  EXPECT_THAT(messageOf([&] { c->FlushCacheSnapshot(); }), HasSubstr("linked is a symbolic link"));
  expectOutsideUntouched();  // no snapshot written there, and its temporary-looking file kept
  // The link itself must survive too: a refused flush neither removes it nor puts a real folder in
  // its place.
  EXPECT_TRUE(fs::is_symlink(root_ / "Default/job/_/linked"));
}

TEST_F(CacheFolderTest, ASnapshotFileThatIsALinkIsNotRead) {
  auto c = cacheIn("Default", "real");
  addRecord(*c, "mine");
  c->FlushCacheSnapshot();
  const fs::path snapshot = fs::path(toUtf8(c->GetCacheDirectory())) / "snapshot.bin";
  // Another cache's valid snapshot outside the root, linked in place of this one.
  fs::copy_file(snapshot, out_ / "copied.bin");
  // create_symlink fails when the name already exists, so the real snapshot has to go first.
  fs::remove(snapshot);
  fs::create_symlink(out_ / "copied.bin", snapshot);
  // The test itself added copied.bin, so the reference state is taken again.
  before_ = tree(out_);
  EXPECT_THAT(messageOf([&] { c->ReloadCacheSnapshot(); }), HasSubstr("(no exception)"));
  // The record "mine" was still in memory before the reload, so a count of 0 shows that the reload
  // dropped it and took nothing from the linked copy.
  EXPECT_EQ(c->getRecordCount(), 0);  // no snapshot of its own: the link is no snapshot
  vcPersistentCache::CacheInfo info;
  EXPECT_FALSE(vcPersistentCache::GetCacheInfo(c->GetCacheDirectory(), info));
  // Publishing replaces the link itself.
  addRecord(*c, "again");
  c->FlushCacheSnapshot();
  EXPECT_FALSE(fs::is_symlink(snapshot));
  expectOutsideUntouched();
}

TEST_F(CacheFolderTest, DeletingRemovesLinksInsideACacheNeverWhatTheyName) {
  auto c = cacheIn("Default", "doomed");
  addRecord(*c, "x");
  c->FlushCacheSnapshot();
  const fs::path dir = toUtf8(c->GetCacheDirectory());
  // Links to a folder and to a file sit directly in the cache, and another lies two folders down,
  // so the deletion meets links at its first level and while recursing.
  fs::create_directory_symlink(out_ / "job", dir / "folder-link");
  fs::create_symlink(out_ / "job/_/victim/keep.txt", dir / "file-link");
  fs::create_directories(dir / "sub/deeper");
  fs::create_directory_symlink(out_, dir / "sub/deeper/up");
  c->Delete();
  // symlink_status does not follow links, so a dangling link left at this name would also fail the
  // check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  expectOutsideUntouched();
}

TEST_F(CacheFolderTest, TemporaryFilesAreNewFilesNeverLinks) {
  // Links at the names the next temporary files may take are passed over, not written through.
  auto c = cacheIn("Default", "temps");
  addRecord(*c, "first");
  c->FlushCacheSnapshot();
  const fs::path dir = toUtf8(c->GetCacheDirectory());
  const fs::path target = out_ / "job/_/victim/keep.txt";
  // The test cannot tell which number comes next, so it occupies 1 to 50 for both name patterns of
  // this process.
  for (int k = 1; k <= 50; ++k) {
    fs::create_symlink(target, dir / (".snapshot.tmp." + std::to_string(getpid()) + "." + std::to_string(k)));
    fs::create_symlink(target,
                       dir / ("cache_stats.bin.tmp." + std::to_string(getpid()) + "." + std::to_string(k)));
  }
  addRecord(*c, "second");
  c->FlushCacheSnapshot();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "snapshot.bin")));
  EXPECT_TRUE(c->ReloadCacheSnapshot());
  // Both records come back from the file, so the second flush published a complete snapshot
  // despite the occupied names.
  EXPECT_EQ(c->getRecordCount(), 2);

  std::string temporary;
  // The call returns an open descriptor, which the test must close, and stores the chosen path in
  // temporary.
  const int fd = caches::createTemporaryFile((dir / "cache_stats.bin").string(), temporary, 0600);
  ASSERT_GE(fd, 0);
  // fstat examines the file that was opened, whatever its name now refers to.
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_FALSE(fs::is_symlink(temporary));
  // Reading by name returns the bytes written through the descriptor, so both refer to the same
  // file.
  EXPECT_EQ(testsupport::fileBytes(temporary), "new");
  expectOutsideUntouched();
}

TEST_F(CacheFolderTest, ARootReachedThroughALinkIsTheUsersChoice) {
  fs::create_directories(out_ / "real-root");
  fs::create_directory_symlink(out_ / "real-root", root_ / "root-link");
  // The root has to be set before cacheIn, whose Reset places the cache below it. The link is the
  // root itself here, and that one is followed.
  vcPersistentCache::SetCacheRoot((root_ / "root-link").string());
  auto c = cacheIn("Default", "through");
  addRecord(*c, "kept");
  c->FlushCacheSnapshot();
  EXPECT_TRUE(fs::is_regular_file(out_ / "real-root/Default/job/_/through/snapshot.bin"));
  // A second object shows that the record came from the file and not from the memory of the first.
  auto again = cacheIn("Default", "through");
  EXPECT_TRUE(again->ReloadCacheSnapshot());
  EXPECT_EQ(again->getRecordCount(), 1);
  again->Delete();
  EXPECT_FALSE(fs::exists(out_ / "real-root/Default/job/_/through"));
}

TEST_F(CacheFolderTest, ListingLeavesOutLinkedEntries) {
  auto c = cacheIn("Default", "real");
  addRecord(*c, "x");
  c->FlushCacheSnapshot();
  fs::create_directory_symlink(out_ / "job/_/victim", root_ / "Default/job/_/planted");
  std::vector<std::string> links;
  // Linked entries are kept out of the result and reported through the optional second argument.
  EXPECT_EQ(caches::listFolders((root_ / "Default/job/_").string(), &links),
            std::vector<std::string>{"real"});
  EXPECT_EQ(links, std::vector<std::string>{"planted"});
  // A folder that does not exist gives an empty list and raises nothing.
  EXPECT_TRUE(caches::listFolders((root_ / "Default/job/absent").string()).empty());
}
