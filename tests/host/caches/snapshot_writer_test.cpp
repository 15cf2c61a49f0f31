// Publishing a snapshot file written while its records came.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/caches/src/snapshot_file.h"
#include "quorl/cache.h"
#include "tests/support/temp_folder.h"

using namespace quorl;
using namespace quorl::caches;

// Runs the writer without a cache around it: append takes the records with their ends and
// checksums, then publish completes the file and answers its stat data and a mapping.
TEST(SnapshotWriter, HandsBackTheRecordsMappedFromTheFileItPublished) {
  // The cache then reads its records from the very file it wrote, without loading it again by
  // its name (which another writer may have replaced meanwhile).
  testsupport::TempFolder folder("snapshot-writer");
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "written on a thread" : "written by the caller");
    // Each mode has its own folder, so the second file cannot be mistaken for the first.
    const std::filesystem::path dir = folder.path() / (threaded ? "threaded" : "caller");
    std::filesystem::create_directories(dir);
    SnapshotHeader header;
    header.serializationVersion = vcCache::kCompactSerializationVersion;
    header.owner = W("tester");
    header.cacheId = W("mapped");
    SnapshotWriter writer(dir.string(), header, 0600, threaded);
    std::vector<unsigned char> bytes;
    std::vector<std::uint64_t> ends;
    for (int i = 0; i < 2000; ++i) {
      const std::string text = "record " + std::to_string(i);
      bytes.insert(bytes.end(), text.begin(), text.end());
      // Ends add up over the records: the first two, of 8 bytes each, end at 8 and 16.
      ends.push_back(bytes.size());
    }
    // Copied before append is given the buffer, so the comparison does not rely on what append
    // leaves in it.
    const std::vector<unsigned char> expected = bytes;
    std::vector<std::uint32_t> sums(ends.size());
    recordChecksums(bytes.data(), ends.data(), ends.size(), sums.data());
    writer.append(bytes, ends.data(), sums.data(), ends.size());

    struct stat published {};
    std::shared_ptr<const unsigned char> mapped;
    writer.publish(header, CacheNameTable(), &published, &mapped);
    ASSERT_TRUE(mapped) << "the published file was not mapped";
    // The mapping is compared from its first byte, so the pointer must address the first record
    // and not the file's header.
    EXPECT_EQ(std::memcmp(mapped.get(), expected.data(), expected.size()), 0);
    struct stat onDisk {};
    ASSERT_EQ(::stat((dir / kSnapshotFileName).c_str(), &onDisk), 0);
    // Equal inode numbers show that the name leads to the very file the writer described, not to a
    // copy.
    EXPECT_EQ(onDisk.st_ino, published.st_ino);
    EXPECT_EQ(onDisk.st_size, published.st_size);
  }
}
