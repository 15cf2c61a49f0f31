#pragma once
// BodyReadAhead: the data lines of a plain UTF-8 source after its head (the lines the serial path
// has read: titles, column names, comments), read on worker threads ahead of the caller and handed
// out one record's values at a time, in the file's order.
//
// The range is cut into chunks (quorl::ChunkReadAhead). A chunk's records are those starting
// between its first line break and the first line break after it (the first chunk starts at the
// range's start), each found and decoded, and its values split, on a worker. Whether a line break
// starts a record depends on the quotes before it, which a worker cannot see: it takes the first
// line break of its chunk as outside quotes, and the caller checks that guess against where the
// records of the chunk before it really ended. A wrong guess (the chunk starts inside a quoted
// value running over line breaks) has the chunk read again on the caller's thread from the right
// place, which the chunk's bytes always hold.
//
// Anything the serial path must judge (a line longer than the maximum line size, a quoted value
// running on further than the chunk's look-ahead or the maximum value size, a line the splitter
// refuses) ends the read-ahead at the start of that record: the caller reads on serially from
// resumeOffset(), its line reader counting on from the physical lines taken so far, so that
// messages are the serial path's and name the right lines.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/chunk_hand_out.h"
#include "quorl/property_refill.h"
#include "readers/delimited/line_splitter.h"

namespace delimited {

/// How the body is cut; tests make chunks small to put record boundaries everywhere.
struct BodyTuning {
  std::size_t chunkBytes = std::size_t{512} << 10;
  std::size_t lookAhead = std::size_t{128} << 10;
  /// The least bytes left after the head for the body to be read ahead at all.
  std::size_t minBytes = std::size_t{8} << 20;
};

/// The tuning in use (the defaults unless a test set its own).
const BodyTuning& bodyTuning() noexcept;
/// For tests: the tuning to use from now on; null restores the defaults. Not thread-safe.
void setBodyTuningForTests(const BodyTuning* tuning) noexcept;

class BodyReadAhead {
 public:
  struct Setup {
    int fd = -1;
    quorl::WString path;
    std::uint64_t begin = 0;  ///< a record start: where the serial path would read the next line
    std::uint64_t end = 0;
    char delimiter = ',';  ///< ASCII, neither a quote nor a line end
    SplitRules rules;      ///< its undefined string and long delimiter are copied; its dialect is ASCII
    std::size_t maxLineBytes = static_cast<std::size_t>(-1);
    std::size_t maxJoinedUnits = static_cast<std::size_t>(-1);
    int workers = 0;
  };

  explicit BodyReadAhead(Setup setup);
  ~BodyReadAhead();
  BodyReadAhead(const BodyReadAhead&) = delete;
  BodyReadAhead& operator=(const BodyReadAhead&) = delete;

  /// Whether a record is ready for take(); false once the read-ahead is over (finished(), or the
  /// serial path takes over at resumeOffset()). Throws a chunk's read fault when it reaches it.
  bool ready();
  /// The next record's values (pointing into the read-ahead's memory, valid until the next
  /// call) and the physical lines it took; ready() must have answered true.
  void take(quorl::Array<LineValue>& values, unsigned& lines);
  /// The same as the texts a record's properties take (null for an undefined value), count of
  /// them, pointing into the read-ahead's memory: the caller copies nothing to store them.
  const quorl::TextSpan* takeTexts(std::size_t& count, unsigned& lines);
  /// Where the serial path goes on (the range's end when everything was read).
  std::uint64_t resumeOffset() const noexcept { return handOut_->resumeOffset(); }
  /// Where the records handed out so far end, to a chunk's precision.
  std::uint64_t consumedOffset() const noexcept { return handOut_->consumedOffset(); }
  /// Every record of the range was handed out.
  bool finished() const noexcept { return handOut_->finished(); }
  /// The worker threads running.
  int workerCount() const noexcept;

 private:
  struct Batch;
  using Verdict = quorl::ChunkHandOut<Batch>::Verdict;
  void produce(Batch& batch, const quorl::ChunkBytes& chunk, std::size_t from) const;
  /// Checks a chunk's guess of its first record's start against where the records before end.
  Verdict vet(Batch& batch, std::uint64_t expect);

  Setup setup_;
  quorl::WString undefined_;
  quorl::WString longDelimiter_;
  std::size_t chunkCount_ = 0;
  std::unique_ptr<Batch> callerBatch_;                   // a chunk read again on the caller's thread
  std::unique_ptr<quorl::ChunkHandOut<Batch>> handOut_;  // last: stopped before the rest goes
};

}  // namespace delimited
