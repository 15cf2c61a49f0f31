#include "readers/delimited/body_read_ahead.h"

#include <cstring>
#include <exception>

#include "quorl/utf8_text.h"

namespace delimited {

namespace {

const BodyTuning kDefaultTuning{};
const BodyTuning* tuningInUse = &kDefaultTuning;

// How many batches a worker keeps made ahead.
constexpr std::size_t kSlotsPerWorker = 2;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The end of the first line break at or after `from` (the index after it), the line reader's way:
// a line feed, a carriage return and line feed, or a lone carriage return. kNone when the bytes
// hold none, or cannot tell (a carriage return at their end, with more bytes after them); the
// end of the bytes when they hold none and reach the range's end.
std::size_t breakEnd(const char* bytes, std::size_t size, std::size_t from, bool reachesEnd) {
  for (std::size_t i = from; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\n') return i + 1;
    if (c == '\r') {
      if (i + 1 < size) return bytes[i + 1] == '\n' ? i + 2 : i + 1;
      return reachesEnd ? i + 1 : kNone;
    }
  }
  return reachesEnd ? size : kNone;
}

// quoteLeftOpen on the bytes of a line, for an ASCII delimiter other than the quote: a quote or
// delimiter is one byte in UTF-8 and no byte of another character equals them, so the states agree.
bool quoteLeftOpenInBytes(const char* text, std::size_t length, char delimiter, bool inQuote) {
  const char* const end = text + length;
  const char* p = text;
  for (;;) {
    const auto* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (!q) return inQuote;
    if (inQuote) {
      if (q + 1 < end && q[1] == '"') {
        p = q + 2;
        continue;
      }
      inQuote = false;
    } else if (q == text || q[-1] == delimiter) {
      inQuote = true;
    }
    p = q + 1;
  }
}

}  // namespace

const BodyTuning& bodyTuning() noexcept { return *tuningInUse; }

void setBodyTuningForTests(const BodyTuning* tuning) noexcept {
  tuningInUse = tuning ? tuning : &kDefaultTuning;
}

struct BodyReadAhead::Batch {
  quorl::ChunkBytes chunk;  // the bytes it was made from (the slot's, unchanged while it is taken)
  std::uint64_t start = 0;  // where its first record starts; kNone when it found no start
  std::uint64_t limit = 0;  // where the next chunk's records start
  bool limitKnown = false;
  std::uint64_t end = 0;  // where its last record ends (or it stopped)
  bool stopped = false;   // the serial path goes on at end
  std::vector<quorl::wchar> text;
  std::vector<LineValue> values;
  std::vector<std::uint32_t> firstValue;  // per record, then one past the last
  std::vector<std::uint32_t> lines;       // physical lines per record
  // Scratch of the producer.
  quorl::Array<LineValue> split;
  LineBuffer splitter;

  std::size_t count() const noexcept { return lines.size(); }
};

BodyReadAhead::BodyReadAhead(Setup setup) : setup_(std::move(setup)) {
  if (setup_.rules.undefinedString) undefined_ = *setup_.rules.undefinedString;
  setup_.rules.undefinedString = setup_.rules.undefinedGiven ? &undefined_ : nullptr;
  expect_ = setup_.begin;
  resume_ = setup_.begin;
  callerBatch_ = std::make_unique<Batch>();
  const BodyTuning& tuning = bodyTuning();
  quorl::ChunkLayout layout;
  layout.fd = setup_.fd;
  layout.path = setup_.path;
  layout.begin = setup_.begin;
  layout.end = setup_.end > setup_.begin ? setup_.end : setup_.begin;
  layout.chunkBytes = tuning.chunkBytes ? tuning.chunkBytes : 1;
  layout.lookAhead = tuning.lookAhead;
  chunkCount_ = layout.chunkCount();
  readAhead_ = std::make_unique<quorl::ChunkReadAhead<Batch>>(
      std::move(layout), setup_.workers,
      [this](Batch& batch, const quorl::ChunkBytes& chunk) { produce(batch, chunk, kNone); },
      kSlotsPerWorker);
}

BodyReadAhead::~BodyReadAhead() = default;

int BodyReadAhead::workerCount() const noexcept { return readAhead_ ? readAhead_->workerCount() : 0; }

void BodyReadAhead::produce(Batch& batch, const quorl::ChunkBytes& chunk, std::size_t from) const {
  batch.chunk = chunk;
  batch.values.clear();
  batch.firstValue.clear();
  batch.lines.clear();
  batch.stopped = false;
  const char* const bytes = chunk.bytes.data();
  const std::size_t avail = chunk.bytes.size();
  const bool reachesEnd = chunk.reachesEnd;

  std::size_t start = from;
  if (start == kNone) start = chunk.index == 0 ? 0 : breakEnd(bytes, avail, 0, reachesEnd);
  std::size_t limit;
  batch.limitKnown = true;
  if (chunk.index + 1 >= chunkCount_) {
    limit = avail;
  } else {
    limit = chunk.own < avail || reachesEnd ? breakEnd(bytes, avail, chunk.own, reachesEnd) : kNone;
    if (limit == kNone) batch.limitKnown = false;
  }
  batch.limit = batch.limitKnown ? chunk.offset + limit : 0;
  if (start == kNone) {
    // No record starts here that this chunk can see: whatever is here is read again if needed.
    batch.start = static_cast<std::uint64_t>(-1);
    batch.end = chunk.offset + avail;
    return;
  }
  batch.start = chunk.offset + start;

  if (batch.text.size() < avail + 2) batch.text.resize(avail + 2);
  quorl::wchar* const text = batch.text.data();
  const bool hasCarriageReturn = std::memchr(bytes + start, '\r', avail - start) != nullptr;
  const char delimiter = setup_.delimiter;
  std::size_t units = 0;  // text used so far
  std::size_t pos = start;
  // Records end where the next chunk's begin; a limit not seen stops the first record past the
  // chunk's own bytes, for the serial path.
  while (batch.limitKnown ? pos < limit : pos < avail) {
    if (!batch.limitKnown && pos >= chunk.own) break;
    const std::size_t recordStart = pos;
    std::size_t at = pos;
    std::size_t lineUnits = 0;
    std::uint32_t physical = 0;
    bool open = false;
    bool give = false;  // leave this record to the serial path
    quorl::wchar* const out = text + units;
    for (;;) {
      // One physical line: [at, lineEnd), then its line break.
      const char* lf = static_cast<const char*>(std::memchr(bytes + at, '\n', avail - at));
      std::size_t lineEnd = lf ? static_cast<std::size_t>(lf - bytes) : avail;
      std::size_t next;
      if (hasCarriageReturn) {
        if (const auto* cr = static_cast<const char*>(std::memchr(bytes + at, '\r', lineEnd - at))) {
          lineEnd = static_cast<std::size_t>(cr - bytes);
          if (lineEnd + 1 < avail)
            next = bytes[lineEnd + 1] == '\n' ? lineEnd + 2 : lineEnd + 1;
          else if (reachesEnd)
            next = avail;
          else {
            give = true;
            break;
          }
        } else {
          next = lf ? lineEnd + 1 : avail;
        }
      } else {
        next = lf ? lineEnd + 1 : avail;
      }
      if (!lf && next == avail && lineEnd == avail && !reachesEnd) {
        give = true;  // the line runs on past the bytes at hand
        break;
      }
      const std::size_t length = lineEnd - at;
      if (length > setup_.maxLineBytes) {
        give = true;
        break;
      }
      ++physical;
      open = quoteLeftOpenInBytes(bytes + at, length, delimiter, open);
      std::size_t made = 0;
      quorl::decodeUtf8Leniently(reinterpret_cast<const unsigned char*>(bytes + at), length, true,
                                 out + lineUnits, made);
      lineUnits += made;
      at = next;
      if (physical > 1 && lineUnits > setup_.maxJoinedUnits) {
        give = true;  // the serial path fails on the joined line
        break;
      }
      if (!open) break;
      // A quoted value runs on: the serial path joins the lines with line feeds.
      if (at >= avail) {
        if (!reachesEnd) give = true;
        break;
      }
      out[lineUnits++] = '\n';
    }
    if (!give) {
      try {
        batch.splitter.splitInPlace(out, lineUnits, setup_.rules, 0, batch.split);
      } catch (...) {
        give = true;  // the serial path says what is wrong, naming the line
      }
    }
    if (give) {
      batch.stopped = true;
      pos = recordStart;
      break;
    }
    batch.firstValue.push_back(static_cast<std::uint32_t>(batch.values.size()));
    batch.values.insert(batch.values.end(), batch.split.begin(), batch.split.end());
    batch.lines.push_back(physical);
    units += lineUnits + 1;
    pos = at;
  }
  if (!batch.limitKnown && !batch.stopped && pos < avail) batch.stopped = true;
  batch.firstValue.push_back(static_cast<std::uint32_t>(batch.values.size()));
  batch.end = chunk.offset + pos;
}

bool BodyReadAhead::ready() {
  for (;;) {
    if (current_ && record_ < current_->count()) return true;
    if (over_) return false;
    if (current_ && current_->stopped) {
      over_ = true;
      resume_ = current_->end;
      current_ = nullptr;
      readAhead_.reset();
      return false;
    }
    current_ = nullptr;
    Batch* batch = readAhead_->next();
    if (!batch) {
      over_ = true;
      finished_ = true;
      resume_ = expect_;
      readAhead_.reset();
      return false;
    }
    if (batch->start != expect_) {
      // The chunk guessed its start wrong (or found none): the records before it end at expect_.
      if (batch->limitKnown && expect_ >= batch->limit) continue;  // it holds no record start
      const quorl::ChunkBytes& chunk = batch->chunk;
      if (expect_ < chunk.offset || expect_ - chunk.offset >= chunk.bytes.size()) {
        over_ = true;
        resume_ = expect_;
        readAhead_.reset();
        return false;
      }
      produce(*callerBatch_, chunk, static_cast<std::size_t>(expect_ - chunk.offset));
      batch = callerBatch_.get();
    }
    current_ = batch;
    record_ = 0;
    expect_ = batch->end;
  }
}

void BodyReadAhead::take(quorl::Array<LineValue>& values, unsigned& lines) {
  const Batch& batch = *current_;
  const std::uint32_t first = batch.firstValue[record_];
  const std::uint32_t last = batch.firstValue[record_ + 1];
  values.assign(batch.values.begin() + first, batch.values.begin() + last);
  lines = batch.lines[record_];
  ++record_;
}

}  // namespace delimited
