#pragma once
// Reads the records of one plain XML file on worker threads, ahead of the caller: the file is cut
// into chunks (quorl::ChunkReadAhead), each chunk's records are parsed from the first start tag
// of a record in it by a parser of its own and made into objects on a worker
// (quorl::XMLRecordChunkParser), and the objects are handed out one at a time in the file's
// order. At the first chunk that cannot be parsed on its own (its end not proven, a fault, an
// enclosing element closing) the read-ahead stops, after every object before that chunk, and
// tells where the serial parse carries on: the chunk's first record, proven by the chunk before.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "quorl/batch_slots.h"
#include "quorl/chunk_read_ahead.h"
#include "quorl/xml_record_chunks.h"

namespace kex {

class XmlRecordReadAhead {
 public:
  /// The sizes of the cut; 0 picks the default.
  struct Tuning {
    std::size_t chunkBytes = 0;
    std::size_t lookAhead = 0;
  };
  /// What the batches in flight may hold at most, bytes and objects together.
  static constexpr std::size_t kMemoryBudget = std::size_t{96} << 20;

  /// What a worker does with each object before the caller gets it (such as making it the node
  /// of a record); may throw, which leaves the chunk to the serial path.
  using Finish = std::function<quorl::Ptr<quorl::CountedObject>(quorl::Ptr<quorl::CountedObject>)>;

  /// Reads the records of repeatTag from fd (named path in messages; duplicated, so the caller
  /// may close its own), from split.firstRecord to fileSize, on `workers` threads.
  XmlRecordReadAhead(int fd, const quorl::WString& path, const quorl::XMLRecordSplit& split,
                     const std::string& repeatTag, const quorl::XMLLimits& limits, std::uint64_t fileSize,
                     int workers, Tuning tuning, Finish finish = nullptr);
  ~XmlRecordReadAhead();
  XmlRecordReadAhead(const XmlRecordReadAhead&) = delete;
  XmlRecordReadAhead& operator=(const XmlRecordReadAhead&) = delete;

  /// The next record's object; null once the read-ahead has stopped, and then always. Throws the
  /// serial path's exception for a chunk that cannot be read, after the objects before it.
  quorl::Ptr<quorl::CountedObject> next();

  /// Once next() has answered null: whether the document was read to its end; else where the
  /// serial parse carries on (a record's start tag: byte offset, line and column).
  bool finished() const noexcept { return finished_; }
  std::uint64_t resumeOffset() const noexcept { return resumeOffset_; }
  /// Where the records of the chunk being handed out start (where the serial parse carries on,
  /// once stopped), for telling progress.
  std::uint64_t consumedOffset() const noexcept {
    return batch_ && !done_ ? batch_->startOffset : resumeOffset_;
  }
  unsigned long resumeLine() const noexcept { return line_; }
  unsigned long resumeColumn() const noexcept { return column_; }
  int workerCount() const noexcept { return readAhead_->workerCount(); }

 private:
  struct Batch {
    std::vector<quorl::Ptr<quorl::CountedObject>> objects;
    bool hasStart = false;  // a record starts in the chunk's own bytes
    bool good = false;      // objects are the chunk's, and its end is proven
    std::uint64_t startOffset = 0;
    unsigned long endLine = 0, endColumn = 0;  // the next chunk's start, as the chunk parser counts
    quorl::XMLRecordChunkParser parser;
  };
  void parse(Batch& batch, const quorl::ChunkBytes& chunk) const;

  const quorl::XMLRecordSplit split_;
  const std::string repeatTag_;
  const quorl::XMLLimits limits_;
  const Finish finish_;
  int fd_ = -1;
  // What the caller's thread changes per record, on a cache line of its own: the workers read the
  // fields above for every chunk they parse.
  alignas(quorl::parallel::kCacheLine) Batch* batch_ = nullptr;
  std::size_t position_ = 0;
  bool done_ = false;
  bool finished_ = false;
  std::uint64_t resumeOffset_ = 0;
  unsigned long line_ = 1, column_ = 1;                      // the position of the next chunk's first record
  std::unique_ptr<quorl::ChunkReadAhead<Batch>> readAhead_;  // last: stopped before the rest goes
};

}  // namespace kex
