#include "readers/delimited/body_read_ahead.h"

#include <cstring>
#include <exception>

#include "quorl/utf.h"
#include "readers/delimited/dialect_splitter.h"

namespace delimited {

namespace {

const BodyTuning kDefaultTuning{};
const BodyTuning* tuningInUse = &kDefaultTuning;

// How many batches a worker keeps made ahead.
constexpr std::size_t kSlotsPerWorker = 2;

constexpr std::size_t kNone = quorl::kNoLineBreak;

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
  std::vector<quorl::TextSpan> values;    // as the record's properties take them (null: undefined)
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
  if (setup_.rules.longDelimiter) {
    longDelimiter_ = *setup_.rules.longDelimiter;
    setup_.rules.longDelimiter = &longDelimiter_;
  }
  callerBatch_ = std::make_unique<Batch>();
  const BodyTuning& tuning = bodyTuning();
  quorl::ChunkLayout layout = quorl::ChunkLayout::ofRange(setup_.fd, setup_.path, setup_.begin, setup_.end,
                                                          tuning.chunkBytes, tuning.lookAhead);
  chunkCount_ = layout.chunkCount();
  handOut_ = std::make_unique<quorl::ChunkHandOut<Batch>>(
      std::move(layout), setup_.workers,
      [this](Batch& batch, const quorl::ChunkBytes& chunk) { produce(batch, chunk, kNone); }, kSlotsPerWorker,
      [this](Batch& batch, std::uint64_t recordsEnd) { return vet(batch, recordsEnd); });
}

BodyReadAhead::~BodyReadAhead() = default;

int BodyReadAhead::workerCount() const noexcept { return handOut_->workerCount(); }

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
  if (start == kNone) start = chunk.index == 0 ? 0 : quorl::lineBreakEnd(chunk, 0);
  std::size_t limit;
  batch.limitKnown = true;
  if (chunk.index + 1 >= chunkCount_) {
    limit = avail;
  } else {
    limit = chunk.own < avail || reachesEnd ? quorl::lineBreakEnd(chunk, chunk.own) : kNone;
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
  const bool plain = setup_.rules.plainDialect();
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
      open = plain ? quoteLeftOpen(bytes + at, length, delimiter, open)
                   : quoteLeftOpen(bytes + at, length, setup_.rules, open);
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
    for (const LineValue& value : batch.split)
      batch.values.push_back(quorl::TextSpan{value.text, value.length});
    batch.lines.push_back(physical);
    units += lineUnits + 1;
    pos = at;
  }
  if (!batch.limitKnown && !batch.stopped && pos < avail) batch.stopped = true;
  batch.firstValue.push_back(static_cast<std::uint32_t>(batch.values.size()));
  batch.end = chunk.offset + pos;
}

BodyReadAhead::Verdict BodyReadAhead::vet(Batch& batch, std::uint64_t expect) {
  if (batch.start == expect) return {&batch};
  // The chunk guessed its start wrong (or found none): the records before it end at expect.
  if (batch.limitKnown && expect >= batch.limit) return {};  // it holds no record start
  const quorl::ChunkBytes& chunk = batch.chunk;
  if (expect < chunk.offset || expect - chunk.offset >= chunk.bytes.size()) return {nullptr, true};
  produce(*callerBatch_, chunk, static_cast<std::size_t>(expect - chunk.offset));
  return {callerBatch_.get()};
}

bool BodyReadAhead::ready() { return handOut_->ready(); }

void BodyReadAhead::take(quorl::Array<LineValue>& values, unsigned& lines) {
  std::size_t count = 0;
  const quorl::TextSpan* texts = takeTexts(count, lines);
  values.resize(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = LineValue{texts[i].text, texts[i].length};
}

const quorl::TextSpan* BodyReadAhead::takeTexts(std::size_t& count, unsigned& lines) {
  std::size_t index = 0;
  const Batch& batch = *handOut_->take(index);
  const std::uint32_t first = batch.firstValue[index];
  count = batch.firstValue[index + 1] - first;
  lines = batch.lines[index];
  return batch.values.data() + first;
}

}  // namespace delimited
