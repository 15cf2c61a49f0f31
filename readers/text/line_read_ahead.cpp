#include "readers/text/line_read_ahead.h"

#include <cstring>
#include <vector>

#include "quorl/utf.h"

namespace kex {

namespace {

constexpr std::size_t kSlotsPerWorker = 2;
constexpr std::size_t kNone = quorl::kNoLineBreak;
// A paragraph of at least this many units is also put in a text of its own on the worker, which
// the caller takes over instead of copying: the copy, from memory another core wrote, would be
// most of the caller's work. Shorter ones are cheap to copy, and a run of empty lines would
// otherwise make a text per line.
constexpr std::size_t kOwnTextUnits = 256;
constexpr std::uint32_t kNoText = ~std::uint32_t{0};

}  // namespace

struct LineReadAhead::Batch {
  std::vector<quorl::wchar> text;
  std::vector<std::uint32_t> starts;  // per line or paragraph, then one past the last one's end
  std::vector<std::uint32_t> lines;   // by paragraph: the lines of each
  std::vector<std::uint32_t> textOf;  // by paragraph: the index of its own text, or kNoText
  std::vector<quorl::WString> texts;  // the paragraphs' own texts (more may be kept for reuse)
  std::uint64_t end = 0;              // where its last line ends, or where it stopped
  bool stopped = false;
  std::size_t count() const noexcept { return starts.empty() ? 0 : starts.size() - 1; }
};

LineReadAhead::LineReadAhead(Setup setup) : setup_(std::move(setup)) {
  quorl::ChunkLayout layout = quorl::ChunkLayout::ofRange(setup_.fd, setup_.path, setup_.begin, setup_.end,
                                                          setup_.chunkBytes, setup_.lookAhead);
  chunkCount_ = layout.chunkCount();
  handOut_ = std::make_unique<quorl::ChunkHandOut<Batch>>(
      std::move(layout), setup_.workers,
      [this](Batch& batch, const quorl::ChunkBytes& chunk) { produce(batch, chunk); }, kSlotsPerWorker);
}

LineReadAhead::~LineReadAhead() = default;

std::size_t LineReadAhead::startAfter(const quorl::ChunkBytes& chunk, std::size_t from) const noexcept {
  std::size_t at = quorl::lineBreakEnd(chunk, from);
  if (!setup_.paragraphs) return at;
  // Every empty line ends a paragraph: the next one starts after the first empty line from here.
  const char* const bytes = chunk.bytes.data();
  const std::size_t size = chunk.bytes.size();
  while (at != kNone) {
    if (at >= size) return chunk.reachesEnd ? size : kNone;
    const bool empty = bytes[at] == '\n' || bytes[at] == '\r';
    at = quorl::lineBreakEnd(chunk, at);
    if (empty) return at;
  }
  return kNone;
}

void LineReadAhead::produce(Batch& batch, const quorl::ChunkBytes& chunk) const {
  batch.starts.clear();
  batch.lines.clear();
  batch.textOf.clear();
  batch.stopped = false;
  std::uint32_t textsUsed = 0;
  const char* const bytes = chunk.bytes.data();
  const std::size_t avail = chunk.bytes.size();
  const bool reachesEnd = chunk.reachesEnd;
  std::size_t pos = chunk.index == 0 ? 0 : startAfter(chunk, 0);
  const std::size_t limit = chunk.index + 1 >= chunkCount_ ? avail : startAfter(chunk, chunk.own);
  if (pos == kNone) {
    // Nothing starts in this chunk that it can see: the chunk before reads on past it, or stopped.
    batch.starts.push_back(0);
    batch.end = chunk.offset + avail;
    return;
  }
  if (batch.text.size() < avail + 1) batch.text.resize(avail + 1);
  quorl::wchar* const text = batch.text.data();
  const bool hasCarriageReturn = std::memchr(bytes + pos, '\r', avail - pos) != nullptr;
  // The first line feed at or after where it was last looked for (avail: none), so that lines
  // ended by carriage returns alone do not each scan the rest of the bytes.
  std::size_t lineFeed = 0;
  bool lineFeedKnown = false;
  auto lineFeedFrom = [&](std::size_t from) {
    if (!lineFeedKnown || lineFeed < from) {
      const auto* lf = static_cast<const char*>(std::memchr(bytes + from, '\n', avail - from));
      lineFeed = lf ? static_cast<std::size_t>(lf - bytes) : avail;
      lineFeedKnown = true;
    }
    return lineFeed;
  };
  std::size_t units = 0;
  while (limit == kNone ? pos < chunk.own : pos < limit) {
    const std::size_t itemStart = pos;
    const std::size_t itemUnits = units;
    std::uint32_t lineCount = 0;
    bool give = false;  // leave this line or paragraph to the serial path
    for (;;) {
      if (pos >= avail) {
        // Only a paragraph gets here: the range's end ends it, or what follows is not at hand.
        give = !reachesEnd;
        break;
      }
      std::size_t lineEnd = lineFeedFrom(pos);
      bool hadEnd = lineEnd < avail;
      std::size_t next = hadEnd ? lineEnd + 1 : avail;
      if (hasCarriageReturn)
        if (const auto* cr = static_cast<const char*>(std::memchr(bytes + pos, '\r', lineEnd - pos))) {
          lineEnd = static_cast<std::size_t>(cr - bytes);
          hadEnd = true;
          if (lineEnd + 1 < avail)
            next = bytes[lineEnd + 1] == '\n' ? lineEnd + 2 : lineEnd + 1;
          else if (reachesEnd)
            next = avail;
          else
            hadEnd = false, lineEnd = avail;  // cannot tell: left to the serial path below
        }
      if ((!hadEnd && !reachesEnd) || lineEnd - pos > setup_.maxLineBytes) {
        give = true;
        break;
      }
      std::size_t made = 0;
      quorl::decodeUtf8Leniently(reinterpret_cast<const unsigned char*>(bytes + pos), lineEnd - pos, true,
                                 text + units, made);
      units += made;
      if (hadEnd && setup_.keepEndOfLine) text[units++] = '\n';
      ++lineCount;
      const bool empty = hadEnd && lineEnd == pos;
      pos = next;
      if (!setup_.paragraphs) break;
      if (units - itemUnits > setup_.maxParagraphUnits) {
        give = true;  // the serial path fails on it, naming the line
        break;
      }
      if (empty) break;
    }
    if (give) {
      batch.stopped = true;
      pos = itemStart;
      units = itemUnits;
      break;
    }
    batch.starts.push_back(static_cast<std::uint32_t>(itemUnits));
    if (setup_.paragraphs) {
      batch.lines.push_back(lineCount);
      const std::size_t n = units - itemUnits;
      if (n < kOwnTextUnits) {
        batch.textOf.push_back(kNoText);
        continue;
      }
      if (textsUsed == batch.texts.size()) batch.texts.emplace_back();
      auto& own = batch.texts[textsUsed].str();
      // A text that came back from a much larger paragraph gives its storage up.
      if (own.capacity() > 2 * n + 4096) quorl::WString::std_string().swap(own);
      own.assign(text + itemUnits, n);
      batch.textOf.push_back(textsUsed++);
    }
  }
  if (limit == kNone && !batch.stopped && pos < avail) batch.stopped = true;
  batch.starts.push_back(static_cast<std::uint32_t>(units));
  batch.end = chunk.offset + pos;
}

bool LineReadAhead::ready() { return handOut_->ready(); }

const quorl::wchar* LineReadAhead::next(std::size_t& length) {
  std::size_t index = 0;
  const Batch* batch = handOut_->take(index);
  if (!batch) return nullptr;
  const std::uint32_t start = batch->starts[index];
  length = batch->starts[index + 1] - start;
  taken_ += setup_.paragraphs ? batch->lines[index] : 1;
  return batch->text.data() + start;
}

bool LineReadAhead::nextInto(quorl::WString& into) {
  std::size_t index = 0;
  Batch* batch = handOut_->take(index);
  if (!batch) return false;
  taken_ += setup_.paragraphs ? batch->lines[index] : 1;
  if (setup_.paragraphs && batch->textOf[index] != kNoText) {
    // The batch keeps the old text's storage for a paragraph to come.
    into.str().swap(batch->texts[batch->textOf[index]].str());
    return true;
  }
  const std::uint32_t start = batch->starts[index];
  into.str().assign(batch->text.data() + start, batch->starts[index + 1] - start);
  return true;
}

}  // namespace kex
