// Records of chunk batches handed out in order: where the hand-out ends, what the vet passes over
// or puts in a batch's place, and the line breaks the producers look for.
#include "quorl/chunk_hand_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A batch of one record per byte of its chunk's own bytes, up to an 'S' (which stops it there).
struct Batch {
  std::string records;
  std::uint64_t end = 0;
  bool stopped = false;
  char first = 0;
  std::size_t count() const noexcept { return records.size(); }
};

void produce(Batch& batch, const quorl::ChunkBytes& chunk) {
  const std::string_view own = chunk.bytes.substr(0, chunk.own);
  const std::size_t stop = own.find('S');
  batch.records.assign(own.substr(0, stop));
  batch.stopped = stop != std::string_view::npos;
  batch.end = chunk.offset + batch.records.size();
  batch.first = own.empty() ? 0 : own[0];
}

struct Result {
  std::string records;
  std::uint64_t resume = 0;
  bool finished = false;
};

// The vet passes over a chunk starting with 'K', ends at one starting with 'E' and puts a batch
// of the one record 'r' in the place of one starting with 'R'.
Result handOut(const std::string& bytes, int workers) {
  const auto path = std::filesystem::temp_directory_path() / ("chunk-hand-out-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  quorl::ChunkLayout layout;
  layout.fd = fd;
  layout.path = quorl::fromUtf8(path.string());
  layout.end = bytes.size();
  layout.chunkBytes = 4;
  Batch replacement;
  using HandOut = quorl::ChunkHandOut<Batch>;
  Result result;
  {
    HandOut out(layout, workers, produce, 2, [&](Batch& batch, std::uint64_t recordsEnd) -> HandOut::Verdict {
      if (batch.first == 'K') return {};
      if (batch.first == 'E') return {nullptr, true};
      if (batch.first != 'R') return {&batch};
      replacement.records = "r";
      replacement.end = recordsEnd + 4;
      return {&replacement};
    });
    std::size_t index = 0;
    while (const Batch* batch = out.take(index)) result.records += batch->records[index];
    EXPECT_FALSE(out.ready());
    result.resume = out.resumeOffset();
    result.finished = out.finished();
  }
  ::close(fd);
  std::filesystem::remove(path);
  return result;
}

TEST(ChunkHandOut, HandsOutInOrderAndSaysWhereTheSerialPathGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;
    Result expected;
  };
  const Case cases[] = {
      {"every chunk", "abcdefghij", {"abcdefghij", 10, true}},
      {"no bytes", "", {"", 0, true}},
      {"a chunk stops", "abcdefSxyz", {"abcdef", 6, false}},
      {"stopped at a chunk's start", "abcdSxyzij", {"abcd", 4, false}},
      {"a chunk passed over", "abcdKfghij", {"abcdij", 10, true}},
      {"the vet ends it", "abcdEfghij", {"abcd", 4, false}},
      {"a chunk put in another's place", "abcdRfghij", {"abcdrij", 10, true}},
  };
  for (const Case& c : cases)
    for (int workers : {0, 1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(workers));
      const Result got = handOut(c.bytes, workers);
      EXPECT_EQ(got.records, c.expected.records);
      EXPECT_EQ(got.resume, c.expected.resume);
      EXPECT_EQ(got.finished, c.expected.finished);
    }
}

TEST(ChunkHandOut, LineBreakEndsTheLineReadersWay) {
  struct Case {
    std::string bytes;
    std::size_t from;
    bool reachesEnd;
    std::size_t expected;
  };
  const std::size_t none = quorl::kNoLineBreak;
  const Case cases[] = {
      {"ab\ncd", 0, false, 3},   {"ab\r\ncd", 0, false, 4}, {"ab\rcd", 0, false, 3}, {"ab\r", 0, false, none},
      {"ab\r", 0, true, 3},      {"abcd", 0, false, none},  {"abcd", 0, true, 4},    {"a\nb\nc", 2, false, 4},
      {"\r\n\r\n", 1, false, 2}, {"", 0, true, 0},
  };
  for (const Case& c : cases) {
    quorl::ChunkBytes chunk;
    chunk.bytes = c.bytes;
    chunk.own = c.bytes.size();
    chunk.reachesEnd = c.reachesEnd;
    EXPECT_EQ(quorl::lineBreakEnd(chunk, c.from), c.expected) << "'" << c.bytes << "' from " << c.from;
  }
}

}  // namespace
