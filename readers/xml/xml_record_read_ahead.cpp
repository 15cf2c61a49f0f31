#include "readers/xml/xml_record_read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace kex {

namespace {
constexpr std::size_t kMinChunk = std::size_t{64} << 10;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;
// Objects take several times the bytes of their XML; this many times the chunk is counted for one.
constexpr std::size_t kObjectFactor = 8;
constexpr std::size_t kSlotsPerWorker = 2;

quorl::ChunkLayout layoutFor(int fd, const quorl::WString& path, std::uint64_t begin, std::uint64_t end,
                             int workers, XmlRecordReadAhead::Tuning tuning) {
  std::size_t chunk = tuning.chunkBytes;
  if (chunk == 0) {
    const std::size_t slots = static_cast<std::size_t>(std::max(workers, 1)) * kSlotsPerWorker;
    chunk =
        std::clamp(XmlRecordReadAhead::kMemoryBudget / (slots * (kObjectFactor + 2)), kMinChunk, kMaxChunk);
  }
  // The look-ahead holds the rest of the record that crosses the chunk's end and the next start
  // tag; a longer record makes the serial parse carry on.
  return quorl::ChunkLayout::ofRange(
      fd, path, begin, end, chunk,
      tuning.lookAhead ? tuning.lookAhead : std::max(chunk, std::size_t{1} << 20));
}
}  // namespace

XmlRecordReadAhead::XmlRecordReadAhead(int fd, const quorl::WString& path, const quorl::XMLRecordSplit& split,
                                       const std::string& repeatTag, const quorl::XMLLimits& limits,
                                       std::uint64_t fileSize, int workers, Tuning tuning, Finish finish)
    : split_(split),
      repeatTag_(repeatTag),
      limits_(limits),
      finish_(std::move(finish)),
      line_(split.line),
      column_(split.column) {
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) throw std::bad_alloc();
  try {
    readAhead_ = std::make_unique<quorl::ChunkReadAhead<Batch>>(
        layoutFor(fd_, path, split.firstRecord, fileSize, workers, tuning), workers,
        [this](Batch& batch, const quorl::ChunkBytes& chunk) { parse(batch, chunk); }, kSlotsPerWorker);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

XmlRecordReadAhead::~XmlRecordReadAhead() {
  readAhead_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void XmlRecordReadAhead::parse(Batch& batch, const quorl::ChunkBytes& chunk) const {
  batch.objects.clear();
  batch.hasStart = false;
  batch.good = false;
  bool cut = false;
  std::size_t start = 0;
  if (chunk.index > 0) {
    start = quorl::findXMLRecordStart(chunk.bytes, 0, repeatTag_, cut);
    if (start == std::string_view::npos || start >= chunk.own) {
      // No record starts here; one cut short by the end of the bytes may, and then the chunk
      // before cannot prove its end either, so the serial parse takes over before this one.
      return;
    }
  }
  batch.hasStart = true;
  batch.startOffset = chunk.offset + start;
  const std::size_t boundary = quorl::findXMLRecordStart(chunk.bytes, chunk.own, repeatTag_, cut);
  const bool last = boundary == std::string_view::npos;
  if (last && !chunk.reachesEnd) return;  // the next record's start is not in sight: serial
  const quorl::XMLRecordChunkParser::Outcome outcome =
      batch.parser.parse(split_, repeatTag_, limits_, chunk.bytes, start,
                         last ? chunk.bytes.size() : boundary, last, batch.objects);
  batch.good = outcome.good;
  if (batch.good && finish_) {
    try {
      for (quorl::Ptr<quorl::CountedObject>& o : batch.objects) o = finish_(std::move(o));
    } catch (...) {
      batch.objects.clear();
      batch.good = false;  // the serial path meets the same fault in its place
    }
  }
  batch.endLine = outcome.endLine;
  batch.endColumn = outcome.endColumn;
}

quorl::Ptr<quorl::CountedObject> XmlRecordReadAhead::next() {
  while (!done_) {
    if (batch_ && position_ < batch_->objects.size()) return std::move(batch_->objects[position_++]);
    batch_ = readAhead_->next();
    position_ = 0;
    if (!batch_) {
      done_ = finished_ = true;
      break;
    }
    if (!batch_->hasStart) continue;
    if (!batch_->good) {
      done_ = true;
      resumeOffset_ = batch_->startOffset;
      batch_ = nullptr;
      break;
    }
    // The next chunk's first record, from where this chunk's parser counted it: its line 1 is
    // the opening followed by this chunk's first record.
    if (batch_->endLine == 1) {
      column_ = column_ + batch_->endColumn - (split_.openingColumns + 1);
    } else {
      line_ += batch_->endLine - 1;
      column_ = batch_->endColumn;
    }
  }
  return nullptr;
}

}  // namespace kex
