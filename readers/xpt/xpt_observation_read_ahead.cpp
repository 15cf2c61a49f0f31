/*
 * Decodes a range of observations chunk by chunk on workers, ahead of the reader. The constructor
 * fixes the chunk size and the place of each text, decode fills one batch per chunk, and nextBatch
 * moves the reader from batch to batch. A worker that meets bytes it cannot take as an observation
 * ends its batch there. Once the observations before that place are used up, nextBatch answers
 * false from then on, and resumeOffset_ holds the file offset where the serial path goes on.
 */
#include "readers/xpt/xpt_observation_read_ahead.h"

#include <algorithm>

#include "readers/xpt/xpt_property_writer.h"
#include "xpt_file_reader.h"
#include "xpt_header.h"

namespace kex {

namespace {
// How many batches a worker keeps made ahead.
constexpr std::size_t kSlotsPerWorker = 2;
// Bytes a chunk reads past its own for the serial path's look at what follows an observation:
// up to the next 80-byte boundary and one record beyond it.
constexpr std::size_t kLookAhead = 2 * xpt::kRecordSize;
}  // namespace

XptObservationReadAhead::Tuning& XptObservationReadAhead::tuning() noexcept {
  static Tuning tuning;
  return tuning;
}

std::atomic<unsigned>& XptObservationReadAhead::started() noexcept {
  static std::atomic<unsigned> started{0};
  return started;
}

std::size_t XptObservationReadAhead::observationsPerChunk(std::size_t length, std::size_t textBytes,
                                                          std::size_t variables, int workers) noexcept {
  const std::size_t slots = static_cast<std::size_t>(std::max(workers, 1)) * kSlotsPerWorker;
  // The budget is shared by the slots of all workers, and one slot gets at most 1 MiB however few
  // there are.
  const std::size_t perSlot = std::min<std::size_t>(kMemoryBudget / slots, std::size_t{1} << 20);
  const std::size_t perObservation =
      length + textBytes * sizeof(quorl::wchar) + variables * sizeof(XptReadyCell);
  // 0 means that not even one observation fits a slot with its look-ahead; the zero test also
  // guards the division. With a full 1 MiB slot and 1000 bytes per observation the result is
  // (1048576 - 160) / 1000 = 1048.
  if (perObservation == 0 || perObservation + kLookAhead > perSlot) return 0;
  return (perSlot - kLookAhead) / perObservation;
}

XptObservationReadAhead::XptObservationReadAhead(int fd, const quorl::WString& path,
                                                 const xpt::XptObservationDecoder& decoder,
                                                 std::uint64_t begin, std::uint64_t end, std::size_t perChunk,
                                                 int workers)
    : decoder_(decoder),
      epoch1960_(XptPropertyWriter::epoch1960()),
      length_(decoder.observationLength()),
      width_(decoder.variables().size()),
      end_(end) {
  for (const xpt::XptVariable& variable : decoder_.variables()) {
    // Places are counted in UTF-16 units within one observation. Character 8, numeric 8 and
    // character 20 give 0, 8 and 8, with 28 units in all; the entry of a numeric variable is not
    // used.
    textAt_.push_back(textUnits_);
    if (variable.isCharacter()) textUnits_ += static_cast<std::size_t>(variable.length);
  }
  // The chunk size is a multiple of the observation length, so that chunks are cut between
  // observations and each can be decoded on its own.
  quorl::ChunkLayout layout = quorl::ChunkLayout::ofRange(
      fd, path, begin, end, std::max<std::size_t>(perChunk, 1) * length_, kLookAhead);
  resumeOffset_ = begin;
  // Made last, because decode reads textAt_ and textUnits_, which must be complete before a worker
  // runs it.
  readAhead_ = std::make_unique<quorl::ChunkReadAhead<Batch>>(
      std::move(layout), workers,
      [this](Batch& batch, const quorl::ChunkBytes& chunk) { decode(batch, chunk); }, kSlotsPerWorker);
}

void XptObservationReadAhead::decode(Batch& batch, const quorl::ChunkBytes& chunk) const {
  batch.count = 0;
  batch.stopped = false;
  // Rounded up, so a partial observation at the end of the range has room too: 1000 bytes at
  // length 300 give 4. The buffers only grow and are not cleared, so entries past batch.count may
  // be left from an earlier chunk.
  const std::size_t most = (chunk.own + length_ - 1) / length_;
  if (batch.cells.size() < most * width_) batch.cells.resize(most * width_);
  if (batch.wide.size() < most * textUnits_) batch.wide.resize(most * textUnits_);
  const std::vector<xpt::XptVariable>& variables = decoder_.variables();
  for (std::size_t at = 0; at < chunk.own; at += length_) {
    const std::uint64_t offset = chunk.offset + at;
    // Bytes to the next record boundary: offset 200 gives 40. The outer remainder turns 80 into 0
    // for an offset already on a boundary, such as 240.
    const auto gap =
        static_cast<std::size_t>((xpt::kRecordSize - offset % xpt::kRecordSize) % xpt::kRecordSize);
    // The gap is at most 79, so the look needs no more than 159 bytes from here, which kLookAhead
    // covers. Near the end of the file substr gives fewer.
    const std::size_t wanted = std::max(length_, gap + xpt::kRecordSize);
    const std::string_view ahead = chunk.bytes.substr(at, wanted);
    if (!xpt::XptFileReader::decodesObservationAt(ahead, gap, length_)) {
      // The observations already in the batch stay valid and are still handed out; nextBatch looks
      // at this mark only after them.
      batch.stopped = true;
      batch.stopOffset = offset;
      return;
    }
    XptReadyCell* cells = batch.cells.data() + batch.count * width_;
    quorl::wchar* wide = batch.wide.data() + batch.count * textUnits_;
    const char* data = ahead.data();
    for (std::size_t i = 0; i < width_; ++i) {
      const xpt::XptVariable& variable = variables[i];
      const char* value = data + variable.position;
      const auto size = static_cast<std::size_t>(variable.length);
      if (variable.isCharacter()) {
        const xpt::XptCell cell = xpt::XptObservationDecoder::decodeCharacter(value, size);
        // Unlike the outer `at`, this one counts units within the observation. The pointer
        // difference is the number of leading bytes trimmed off: 2 of them in a field placed at 8
        // give 10.
        const std::size_t at = textAt_[i] + static_cast<std::size_t>(cell.text.data() - value);
        // Latin-1 to UTF-16, unit for byte, at the text's place in its field.
        for (std::size_t k = 0; k < cell.text.size(); ++k)
          wide[at + k] = static_cast<unsigned char>(cell.text[k]);
        cells[i] = XptPropertyWriter::readyCell(variable, cell, at, 0, epoch1960_);
      } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(value);
        cells[i] = XptPropertyWriter::readyCell(
            variable, xpt::XptObservationDecoder::decodeNumeric(bytes, size, variable.dateTime), 0, bytes[0],
            epoch1960_);
      }
    }
    ++batch.count;
  }
}

bool XptObservationReadAhead::nextBatch(Observation& observation) {
  if (done_) return false;
  // A loop rather than a single test, because a batch may be empty, as when its first observation
  // was refused.
  while (!batch_ || position_ >= batch_->count) {
    if (batch_ && batch_->stopped) {
      // Taken before the batch is released. Later chunks are not asked for, since what they hold
      // lies beyond the place where the serial path takes over.
      resumeOffset_ = batch_->stopOffset;
      done_ = true;
      batch_ = nullptr;
      return false;
    }
    // The batch held is given back first: a fault thrown by next() leaves none held.
    batch_ = nullptr;
    position_ = 0;
    batch_ = readAhead_->next();
    if (!batch_) {
      // Every chunk decoded whole: the serial path looks at what lies at the end of the range.
      resumeOffset_ = end_;
      done_ = true;
      return false;
    }
  }
  return next(observation);
}

}  // namespace kex
