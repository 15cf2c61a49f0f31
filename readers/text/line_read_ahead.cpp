#include "readers/text/line_read_ahead.h"

#include <cstring>
#include <vector>

#include "quorl/utf8_text.h"

namespace kex {

namespace {

constexpr std::size_t kSlotsPerWorker = 2;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The index after the first line end at or after from; the bytes' size when they hold none and
// reach the range's end; kNone when they cannot tell.
std::size_t lineEndAfter(const char* bytes, std::size_t size, std::size_t from, bool reachesEnd) {
  for (std::size_t i = from; i < size; ++i) {
    if (bytes[i] == '\n') return i + 1;
    if (bytes[i] == '\r') {
      if (i + 1 < size) return bytes[i + 1] == '\n' ? i + 2 : i + 1;
      return reachesEnd ? i + 1 : kNone;
    }
  }
  return reachesEnd ? size : kNone;
}

}  // namespace

struct LineReadAhead::Batch {
  std::vector<quorl::wchar> text;
  std::vector<std::uint32_t> starts;  // per line, then one past the last line's end
  std::uint64_t end = 0;              // where the serial path goes on when stopped
  bool stopped = false;
  std::size_t count() const noexcept { return starts.empty() ? 0 : starts.size() - 1; }
};

LineReadAhead::LineReadAhead(Setup setup) : setup_(std::move(setup)) {
  resume_ = setup_.begin;
  quorl::ChunkLayout layout;
  layout.fd = setup_.fd;
  layout.path = setup_.path;
  layout.begin = setup_.begin;
  layout.end = setup_.end > setup_.begin ? setup_.end : setup_.begin;
  layout.chunkBytes = setup_.chunkBytes ? setup_.chunkBytes : 1;
  layout.lookAhead = setup_.lookAhead;
  chunkCount_ = layout.chunkCount();
  readAhead_ = std::make_unique<quorl::ChunkReadAhead<Batch>>(
      std::move(layout), setup_.workers,
      [this](Batch& batch, const quorl::ChunkBytes& chunk) { produce(batch, chunk); }, kSlotsPerWorker);
}

LineReadAhead::~LineReadAhead() = default;

void LineReadAhead::produce(Batch& batch, const quorl::ChunkBytes& chunk) const {
  batch.starts.clear();
  batch.stopped = false;
  const char* const bytes = chunk.bytes.data();
  const std::size_t avail = chunk.bytes.size();
  const bool reachesEnd = chunk.reachesEnd;
  std::size_t pos = chunk.index == 0 ? 0 : lineEndAfter(bytes, avail, 0, reachesEnd);
  std::size_t limit =
      chunk.index + 1 >= chunkCount_ ? avail : lineEndAfter(bytes, avail, chunk.own, reachesEnd);
  if (pos == kNone) {
    // No line starts in this chunk that it can see: the chunk before reads on past it, or stopped.
    batch.starts.push_back(0);
    batch.end = chunk.offset + avail;
    return;
  }
  if (batch.text.size() < avail + 1) batch.text.resize(avail + 1);
  quorl::wchar* const text = batch.text.data();
  const bool hasCarriageReturn = std::memchr(bytes + pos, '\r', avail - pos) != nullptr;
  std::size_t units = 0;
  while (limit == kNone ? pos < chunk.own : pos < limit) {
    const char* lf = static_cast<const char*>(std::memchr(bytes + pos, '\n', avail - pos));
    std::size_t lineEnd = lf ? static_cast<std::size_t>(lf - bytes) : avail;
    std::size_t next = lf ? lineEnd + 1 : avail;
    bool hadEnd = lf != nullptr;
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
      batch.stopped = true;
      break;
    }
    batch.starts.push_back(static_cast<std::uint32_t>(units));
    std::size_t made = 0;
    quorl::decodeUtf8Leniently(reinterpret_cast<const unsigned char*>(bytes + pos), lineEnd - pos, true,
                               text + units, made);
    units += made;
    if (hadEnd && setup_.keepEndOfLine) text[units++] = '\n';
    pos = next;
  }
  if (limit == kNone && !batch.stopped && pos < avail) batch.stopped = true;
  batch.starts.push_back(static_cast<std::uint32_t>(units));
  batch.end = chunk.offset + pos;
}

bool LineReadAhead::ready() {
  for (;;) {
    if (current_ && line_ < current_->count()) return true;
    if (over_) return false;
    if (current_ && current_->stopped) {
      over_ = true;
      resume_ = current_->end;
      current_ = nullptr;
      readAhead_.reset();
      return false;
    }
    if (current_) resume_ = current_->end;
    current_ = readAhead_->next();
    line_ = 0;
    if (!current_) {
      over_ = true;
      resume_ = setup_.end > setup_.begin ? setup_.end : setup_.begin;
      readAhead_.reset();
      return false;
    }
  }
}

const quorl::wchar* LineReadAhead::next(std::size_t& length) {
  if (!ready()) return nullptr;
  const std::uint32_t start = current_->starts[line_];
  length = current_->starts[line_ + 1] - start;
  ++line_;
  ++taken_;
  return current_->text.data() + start;
}

}  // namespace kex
