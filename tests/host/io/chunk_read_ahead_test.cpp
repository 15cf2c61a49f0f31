// A plain file's range read in chunks on workers, the batches taken in the file's order.
#include "quorl/chunk_read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "quorl/exception.h"

using quorl::ChunkBytes;
using quorl::ChunkLayout;
using quorl::ChunkReadAhead;

namespace {

// What a producer saw of its chunk, copied.
struct Seen {
  // The default is the largest size_t, which no chunk in these tests has as its index, so a batch
  // handed out without passing through see fails the index checks.
  std::size_t index = ~std::size_t{0};
  std::uint64_t offset = 0;
  std::string bytes;
  std::size_t own = 0;
  bool reachesEnd = false;
};

void see(Seen& seen, const ChunkBytes& chunk) {
  seen.index = chunk.index;
  seen.offset = chunk.offset;
  // chunk.bytes holds the chunk's own bytes and then its look-ahead. They are copied because the
  // tests compare them after the producer has returned, and each field is overwritten, so a Seen
  // filled a second time keeps nothing of its earlier chunk.
  seen.bytes.assign(chunk.bytes);
  seen.own = chunk.own;
  seen.reachesEnd = chunk.reachesEnd;
}

// A file of the given bytes, open for reading, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    // The counter keeps apart the files of one process, the process id those of test programs
    // running at the same time.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("chunk-read-ahead-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading.
    std::ofstream(path_, std::ios::binary) << bytes;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~TempFile() {
    // This object owns the descriptor and layoutOf passes on only its number, so a TempFile has to
    // be declared before the read-ahead that uses it and so outlive it.
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(path_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  quorl::WString path() const { return quorl::fromUtf8(path_.string()); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Bytes that differ from place to place, so a chunk read at the wrong offset shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // The step of 7 alone would repeat every 26 bytes; i / 251 shifts the letters by one in each
  // further block of 251. Place 0 gives 'a', and place 260, a multiple of 26, gives (1820 + 1) %
  // 26 = 1, so 'b'.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

ChunkLayout layoutOf(const TempFile& file, std::uint64_t begin, std::uint64_t end, std::size_t chunkBytes,
                     std::size_t lookAhead) {
  ChunkLayout layout;
  layout.fd = file.fd();
  layout.path = file.path();
  layout.begin = begin;
  layout.end = end;
  layout.chunkBytes = chunkBytes;
  layout.lookAhead = lookAhead;
  return layout;
}

}  // namespace

TEST(ChunkReadAhead, EveryChunkComesInOrderWithItsBytesAndLookAheadAtAnyThreadCount) {
  const std::string content = patterned(10007);
  TempFile file(content);
  ASSERT_GE(file.fd(), 0);
  struct Case {
    std::uint64_t begin, end;
    std::size_t chunkBytes, lookAhead;
  };
  // The cases cover a last chunk of 7 bytes, a range starting inside the file, a look-ahead longer
  // than a chunk, one chunk larger than the file, a single byte, and an empty range at the file's
  // end, which has no chunks.
  for (const Case& c : {Case{0, 10007, 1000, 0}, Case{13, 10007, 997, 160}, Case{500, 9000, 4096, 5000},
                        Case{0, 10007, 20000, 10}, Case{100, 101, 1, 3}, Case{10007, 10007, 64, 64}}) {
    for (int workers : {0, 1, 3, 8}) {
      SCOPED_TRACE(testing::Message()
                   << "range " << c.begin << ".." << c.end << ", chunks of " << c.chunkBytes << " + "
                   << c.lookAhead << ", " << workers << " workers");
      ChunkReadAhead<Seen> readAhead(layoutOf(file, c.begin, c.end, c.chunkBytes, c.lookAhead), workers, see);
      const std::size_t count = readAhead.chunkCount();
      // The division rounds up: 10007 bytes in chunks of 1000 give 11006 / 1000 = 11.
      EXPECT_EQ(count, c.end > c.begin ? (c.end - c.begin + c.chunkBytes - 1) / c.chunkBytes : 0);
      std::string whole;
      for (std::size_t k = 0; k < count; ++k) {
        Seen* seen = readAhead.next();
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->index, k);
        const std::uint64_t offset = c.begin + k * c.chunkBytes;
        EXPECT_EQ(seen->offset, offset);
        const std::uint64_t ownEnd = std::min<std::uint64_t>(c.end, offset + c.chunkBytes);
        // Look-ahead stops at the range's end even where the file goes on. In 500..9000 with
        // chunks of 4096 + 5000, the first chunk owns up to 4596 and would look ahead to 9596, so
        // it is cut at 9000 and already has reachesEnd set.
        const std::uint64_t aheadEnd = std::min<std::uint64_t>(c.end, ownEnd + c.lookAhead);
        EXPECT_EQ(seen->own, ownEnd - offset);
        EXPECT_EQ(seen->bytes, content.substr(offset, aheadEnd - offset));
        EXPECT_EQ(seen->reachesEnd, aheadEnd == c.end);
        // Only the own bytes are joined, since look-ahead bytes come again as the next chunk's
        // own; the sum must be the range once, without gaps.
        whole += seen->bytes.substr(0, seen->own);
      }
      // Asked twice, because the null after the last batch has to be repeatable.
      EXPECT_EQ(readAhead.next(), nullptr);
      EXPECT_EQ(readAhead.next(), nullptr);
      EXPECT_EQ(whole, content.substr(c.begin, c.end - c.begin));
    }
  }
}

TEST(ChunkReadAhead, AFileShorterThanTheRangeGivesShortChunksNotAnError) {
  const std::string content = patterned(2500);
  TempFile file(content);
  // The range says 4000 bytes; the file has 2500 (it was cut after the range was measured).
  ChunkReadAhead<Seen> readAhead(layoutOf(file, 0, 4000, 1000, 100), 2, see);
  std::vector<std::size_t> owns;
  std::string whole;
  for (Seen* seen = readAhead.next(); seen; seen = readAhead.next()) {
    owns.push_back(seen->own);
    whole += seen->bytes.substr(0, seen->own);
    // A chunk that ends before 4000 and lacks part of its 100 bytes of look-ahead can only have
    // met the file's end. Chunk 0 holds 1100 bytes and is skipped here; chunk 2 holds 500, all its
    // own, and is checked.
    if (seen->offset + seen->bytes.size() < 4000 && seen->bytes.size() < seen->own + 100) {
      EXPECT_TRUE(seen->reachesEnd) << "chunk " << seen->index << " ends at the file's end";
    }
  }
  // The range still decides the number of chunks: the fourth starts at 3000, past the file's end,
  // and comes as an empty batch.
  EXPECT_EQ(owns, (std::vector<std::size_t>{1000, 1000, 500, 0}));
  EXPECT_EQ(whole, content);
}

TEST(ChunkReadAhead, AProducersFaultSurfacesInOrderAfterTheBatchesBeforeIt) {
  TempFile file(patterned(8000));
  for (int workers : {0, 1, 4}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    // Chunk 5 fails; the workers have made later ones by the time the caller gets there.
    ChunkReadAhead<Seen> readAhead(layoutOf(file, 0, 8000, 500, 0), workers,
                                   [](Seen& seen, const ChunkBytes& chunk) {
                                     if (chunk.index == 5) throw std::runtime_error("chunk 5 is bad");
                                     see(seen, chunk);
                                   });
    for (std::size_t k = 0; k < 5; ++k) {
      Seen* seen = readAhead.next();
      ASSERT_NE(seen, nullptr);
      EXPECT_EQ(seen->index, k);
    }
    try {
      readAhead.next();
      ADD_FAILURE() << "no fault at chunk 5";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "chunk 5 is bad");
    }
    // The read-ahead goes on past the fault for a caller that wants to.
    Seen* seen = readAhead.next();
    ASSERT_NE(seen, nullptr);
    // The faulty chunk has used up its turn: chunk 5 is not tried again and the next batch is
    // chunk 6.
    EXPECT_EQ(seen->index, 6u);
  }
}

TEST(ChunkReadAhead, AChunkThatCannotBeReadFailsWithTheSerialReadsMessage) {
  // A folder opens for reading but every read of it fails.
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChunkLayout layout;
  layout.fd = fd;
  layout.path = quorl::fromUtf8(folder.string());
  layout.begin = 0;
  layout.end = 100;
  layout.chunkBytes = 10;
  bool produced = false;
  {
    // The inner scope ends the read-ahead before produced is read and the descriptor closed, as
    // its workers use both.
    ChunkReadAhead<Seen> readAhead(layout, 2, [&produced](Seen&, const ChunkBytes&) { produced = true; });
    try {
      readAhead.next();
      ADD_FAILURE() << "the read did not fail";
    } catch (const quorl::Exception& error) {
      EXPECT_EQ(error.utf8(), "Cannot read source file '" + folder.string() + "': " + std::strerror(EISDIR));
    }
  }
  // A failed read must not reach the producer, not even with an empty chunk.
  EXPECT_FALSE(produced);
  ::close(fd);
}

TEST(ChunkReadAhead, MemoryStaysWithinTheSlotsAndEndingEarlyStopsTheWorkers) {
  TempFile file(patterned(1 << 20));
  for (std::size_t taken : {0u, 1u, 7u}) {
    SCOPED_TRACE(testing::Message() << taken << " batches taken");
    std::mutex mutex;
    // Distinct addresses are collected, so the size of the set tells how many Seen objects were
    // ever filled, however often each was reused.
    std::set<const Seen*> batches;
    std::atomic<std::size_t> made{0};
    {
      // The scope's end destroys the read-ahead with most chunks still unread. After it, batches
      // is read without the mutex, which relies on the workers having stopped.
      ChunkReadAhead<Seen> readAhead(
          layoutOf(file, 0, 1 << 20, 256, 16), 3,
          [&](Seen& seen, const ChunkBytes& chunk) {
            {
              std::lock_guard<std::mutex> lock(mutex);
              batches.insert(&seen);
            }
            // The pause lies outside the lock, so the workers' producers can overlap; made is
            // atomic because it is counted there too.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            see(seen, chunk);
            ++made;
          },
          2);
      EXPECT_EQ(readAhead.workerCount(), 3);
      for (std::size_t k = 0; k < taken; ++k) ASSERT_NE(readAhead.next(), nullptr);
    }
    // 4096 chunks, but only the 3 workers' 2 slots each were ever filled, and the workers stopped.
    EXPECT_LE(batches.size(), 6u);
    // Each batch taken frees a slot to be filled again, on top of the six slots and one more chunk
    // per worker: at most 16 of the 4096 after 7 batches.
    EXPECT_LE(made.load(), taken + 3 * 2 + 3);
  }
}
