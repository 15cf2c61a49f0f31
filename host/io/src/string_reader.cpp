#include "quorl/string_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "quorl/exception.h"
#include "quorl/host_settings.h"
#include "quorl/utf.h"

namespace quorl {

namespace {

std::atomic<std::size_t> g_defaultBlockSize{1u << 20};

enum class TextEncoding { kUtf8, kUtf16LE, kUtf16BE };

// A line whose storage is longer than this is let go when its reader is done with it.
constexpr std::size_t kLongLineUnits = std::size_t{1} << 20;

// Positions of zip members carry the member index above the byte offset.
constexpr int kMemberShift = 40;
constexpr long long kOffsetMask = (1LL << kMemberShift) - 1;

}  // namespace

struct vcStringReader::Impl {
  // A line handed out: its order, position and a fingerprint to recognise it when pushed back.
  struct Held {
    unsigned long long seq;
    long long position;
    unsigned long long print;
  };
  struct Pending {
    unsigned long long seq;
    long long position;
    WString text;
  };
  // The lines handed out, oldest first: a vector whose front is dropped by moving a start index,
  // the dropped part given back now and then, so that a line costs no allocation.
  class HandedLines {
   public:
    void push_back(const Held& h) { items_.push_back(h); }
    void pop_front() {
      ++head_;
      if (head_ >= kCompactFrom && head_ * 2 >= items_.size()) {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
      }
    }
    std::size_t size() const noexcept { return items_.size() - head_; }
    void clear() noexcept {
      items_.clear();
      head_ = 0;
    }
    auto rbegin() { return items_.rbegin(); }
    auto rend() { return std::make_reverse_iterator(items_.begin() + static_cast<std::ptrdiff_t>(head_)); }

   private:
    static constexpr std::size_t kCompactFrom = 4096;
    std::vector<Held> items_;
    std::size_t head_ = 0;
  };

  vcFile* file = nullptr;
  std::size_t blockSize = g_defaultBlockSize.load();
  std::vector<unsigned char> buf;
  std::size_t pos = 0, end = 0;
  long long bufOffset = 0;  // stream offset of buf[0]
  bool streamEnded = false;
  bool started = false;
  // The whole stream of a plain file is in buf (bufOffset 0): refills and seeks read nothing.
  bool held = false;
  TextEncoding enc = TextEncoding::kUtf8;
  std::size_t bomLength = 0;
  unsigned char head[8] = {};  // the current stream's first bytes, as read
  std::size_t headLength = 0;

  // The line handed out: UTF-16, zero-terminated; grown by realloc, so that a long line is
  // moved by the system's page mapping rather than copied.
  wchar* line = nullptr;
  std::size_t lineLen = 0, lineCap = 0;
  // A long pushed-back line handed out again: it comes out in its own text, which the line's
  // storage would only copy (while the older text it holds stays); empty otherwise.
  WString retaken;

  // The longest line taken from the source, in source bytes, and the count of lines read from the
  // current stream (0 when a seek made it unknown) to name a line that is longer.
  std::size_t maxLineBytes = HostSettings::kDefaultMaxValueBytes;
  long long linesRead = 0;
  bool linesKnown = true;

  // Lines handed out lately (newest last) and lines pushed back (in reading order). While lines
  // are pending every line handed out is remembered, so that any of them can be pushed back.
  unsigned long long nextSeq = 0;
  static constexpr std::size_t kHandedKept = 1024;
  HandedLines handed;
  std::vector<Pending> pending;

  ~Impl() { std::free(line); }

  void freeLine() noexcept {
    std::free(line);
    line = nullptr;
    lineLen = lineCap = 0;
  }

  void resetBuffer(long long offset) {
    if (buf.size() != blockSize + 8) buf.assign(blockSize + 8, 0);
    pos = end = 0;
    bufOffset = offset;
    streamEnded = false;
    linesKnown = offset == 0;
    linesRead = 0;
  }

  [[noreturn]] void lineTooLong(long long start) const {
    const WString path = file ? file->path() : WString();
    const std::string member = file && file->isZipArchive() ? file->zipMemberName() : std::string();
    const WString where = member.empty() ? format(u"'%ls'", path.c_str())
                                         : format(u"member '%s' of '%ls'", member.c_str(), path.c_str());
    if (linesKnown)
      throw Exception(u"Line %lld of %ls is longer than the maximum value size of %llu bytes", linesRead + 1,
                      where.c_str(), static_cast<unsigned long long>(maxLineBytes));
    throw Exception(u"The line at byte %lld of %ls is longer than the maximum value size of %llu bytes",
                    start & kOffsetMask, where.c_str(), static_cast<unsigned long long>(maxLineBytes));
  }

  void reset() {
    if (!retaken.empty()) retaken = WString();
    if (held) std::vector<unsigned char>().swap(buf);  // the held bytes belong to the file let go
    held = false;
    started = false;
    pending.clear();
    handed.clear();
    enc = TextEncoding::kUtf8;
    bomLength = 0;
    headLength = 0;
    resetBuffer(0);
  }

  long long compose(long long offset) const {
    long long member = file && file->isZipArchive() ? file->zipMemberIndex() : 0;
    return member > 0 ? (member << kMemberShift) | offset : offset;
  }
  long long streamPos() const { return bufOffset + static_cast<long long>(pos); }

  // Keeps the unread bytes, moving them to the start, and reads one block after them.
  bool refill() {
    if (held) return false;
    std::size_t carry = end - pos;
    if (carry && pos) std::memmove(buf.data(), buf.data() + pos, carry);
    bufOffset += static_cast<long long>(pos);
    pos = 0;
    end = carry;
    if (streamEnded || !file) return false;
    std::size_t n = file->read(buf.data() + end, blockSize);
    if (n == 0) {
      streamEnded = true;
      return false;
    }
    end += n;
    return true;
  }

  // Reads the byte-order mark at the start of the current stream.
  void startStream() {
    started = true;
    while (end - pos < sizeof head && refill()) {
    }
    const unsigned char* p = buf.data() + pos;
    std::size_t n = end - pos;
    headLength = std::min(n, sizeof head);
    std::memcpy(head, p, headLength);
    enc = TextEncoding::kUtf8;
    bomLength = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
      bomLength = 3;
    } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
      enc = TextEncoding::kUtf16LE;
      bomLength = 2;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
      enc = TextEncoding::kUtf16BE;
      bomLength = 2;
    }
    pos += bomLength;
    linesRead = 0;
    linesKnown = true;
  }

  void ensureStarted() {
    if (!started && file) startStream();
  }

  void reserveLine(std::size_t extra) {
    std::size_t need = lineLen + extra + 1;
    if (need <= lineCap) return;
    std::size_t cap = lineCap ? lineCap : 256;
    while (cap < need) cap *= 2;
    auto* grown = static_cast<wchar*>(std::realloc(line, cap * sizeof(wchar)));
    if (!grown) throw MemoryException(cap, sizeof(wchar));
    line = grown;
    lineCap = cap;
  }
  void put(wchar c) {
    reserveLine(1);
    line[lineLen++] = c;
  }

  // Decodes UTF-8 bytes into the line. Unless final, an incomplete sequence at the end is left
  // for the next block; answers the bytes consumed.
  std::size_t decodeUtf8(const unsigned char* p, std::size_t n, bool final) {
    reserveLine(n);  // never more units than bytes
    std::size_t units = 0;
    const std::size_t used = decodeUtf8Leniently(p, n, final, line + lineLen, units);
    lineLen += units;
    return used;
  }

  // One line of UTF-8 text from the current stream; false at its end.
  bool readUtf8Line() {
    const long long start = streamPos();
    for (;;) {
      if (pos == end && !refill()) break;
      const unsigned char* p = buf.data() + pos;
      std::size_t n = end - pos;
      auto* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', n));
      std::size_t seg = lf ? static_cast<std::size_t>(lf - p) : n;
      auto* cr = static_cast<const unsigned char*>(std::memchr(p, '\r', seg));
      if (cr) {
        std::size_t len = static_cast<std::size_t>(cr - p);
        if (static_cast<unsigned long long>(streamPos() + len - start) > maxLineBytes) lineTooLong(start);
        decodeUtf8(p, len, true);
        pos += len + 1;
        put('\n');
        if (pos == end) refill();
        if (pos < end && buf[pos] == '\n') ++pos;
        return true;
      }
      if (lf) {
        if (static_cast<unsigned long long>(streamPos() + seg - start) > maxLineBytes) lineTooLong(start);
        decodeUtf8(p, seg, true);
        pos += seg + 1;
        put('\n');
        return true;
      }
      pos += decodeUtf8(p, n, false);
      // A line without end grows block by block: it fails once it holds more than the limit.
      if (static_cast<unsigned long long>(streamPos() - start) > maxLineBytes) lineTooLong(start);
      if (!refill()) break;
    }
    if (pos < end) {  // an incomplete sequence at the very end: its bytes as Latin-1
      decodeUtf8(buf.data() + pos, end - pos, true);
      pos = end;
    }
    return lineLen > 0;
  }

  wchar takeUnit() {
    const unsigned char* p = buf.data() + pos;
    pos += 2;
    return enc == TextEncoding::kUtf16LE ? static_cast<wchar>(p[0] | (p[1] << 8))
                                         : static_cast<wchar>((p[0] << 8) | p[1]);
  }

  bool readUtf16Line() {
    const long long start = streamPos();
    const std::size_t maxUnits = maxLineBytes / 2;
    for (;;) {
      if (lineLen > maxUnits) lineTooLong(start);
      while (end - pos < 2) {
        if (!refill()) break;
      }
      if (end - pos < 2) {
        if (end > pos) put(buf[pos++]);  // an odd byte at the end stays a character
        break;
      }
      wchar u = takeUnit();
      if (u == '\n') {
        put('\n');
        return true;
      }
      if (u == '\r') {
        put('\n');
        while (end - pos < 2) {
          if (!refill()) break;
        }
        if (end - pos >= 2) {
          const unsigned char* p = buf.data() + pos;
          wchar next = enc == TextEncoding::kUtf16LE ? static_cast<wchar>(p[0] | (p[1] << 8))
                                                     : static_cast<wchar>((p[0] << 8) | p[1]);
          if (next == '\n') pos += 2;
        }
        return true;
      }
      put(u);
    }
    return lineLen > 0;
  }

  bool readStreamLine() {
    lineLen = 0;
    const bool got = enc == TextEncoding::kUtf8 ? readUtf8Line() : readUtf16Line();
    if (got) ++linesRead;
    return got;
  }

  bool streamHasLine() { return pos < end || (!held && !file->endOfData()); }

  bool holdWholeStream(std::size_t maxBytes) {
    if (held) return true;
    if (!file || !file->isPlainRegularFile()) return false;
    const long long size = file->streamSize();
    if (size < 0 || static_cast<unsigned long long>(size) > maxBytes) return false;
    const bool wasStarted = started;
    const long long at = started ? streamPos() : 0;
    std::vector<unsigned char> whole(static_cast<std::size_t>(size) + 8, 0);
    if (!file->seekStream(0)) return false;
    std::size_t total = 0;
    while (total < static_cast<std::size_t>(size)) {
      const std::size_t n = file->read(whole.data() + total, static_cast<std::size_t>(size) - total);
      if (n == 0) break;  // the file shrank since it was opened: hold what it has
      total += n;
    }
    buf.swap(whole);
    bufOffset = 0;
    end = total;
    streamEnded = true;
    held = true;
    if (wasStarted) {
      pos = static_cast<std::size_t>(std::min<long long>(at, static_cast<long long>(end)));
    } else {
      pos = 0;
      startStream();
    }
    return true;
  }

  // A hash of the whole line, to recognise it when it is pushed back: two lanes of eight bytes
  // each, so that their multiplications overlap, and an overlapping last load for the tail.
  static unsigned long long fingerprint(const wchar* s, std::size_t n) {
    constexpr unsigned long long k1 = 0xff51afd7ed558ccdULL, k2 = 0xc4ceb9fe1a85ec53ULL;
    unsigned long long a = 0x9E3779B97F4A7C15ULL ^ n, b = 0x632BE59BD9B4E019ULL;
    const char* p = reinterpret_cast<const char*>(s);
    const std::size_t bytes = n * sizeof(wchar);
    if (bytes >= 16) {
      std::size_t i = 0;
      for (; i + 16 <= bytes; i += 16) {
        unsigned long long w0, w1;
        std::memcpy(&w0, p + i, 8);
        std::memcpy(&w1, p + i + 8, 8);
        a = (a ^ w0) * k1;
        b = (b ^ w1) * k2;
        a ^= a >> 29;
        b ^= b >> 31;
      }
      if (i < bytes) {
        unsigned long long w0, w1;
        std::memcpy(&w0, p + bytes - 16, 8);
        std::memcpy(&w1, p + bytes - 8, 8);
        a = (a ^ w0) * k2;
        b = (b ^ w1) * k1;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) a = (a ^ s[i]) * 0x100000001B3ULL;
    }
    unsigned long long h = (a ^ (b >> 17) ^ (b << 47)) * k1;
    return h ^ (h >> 32);
  }

  void remember(unsigned long long seq, long long position, const wchar* text, std::size_t n) {
    handed.push_back({seq, position, fingerprint(text, n)});
    if (pending.empty())
      while (handed.size() > kHandedKept) handed.pop_front();
  }

  bool isPending(unsigned long long seq) const {
    auto at = std::lower_bound(pending.begin(), pending.end(), seq,
                               [](const Pending& p, unsigned long long s) { return p.seq < s; });
    return at != pending.end() && at->seq == seq;
  }

  const wchar* finish(unsigned& length) {
    reserveLine(0);
    line[lineLen] = 0;
    length = static_cast<unsigned>(lineLen);
    return line;
  }

  const wchar* getLine(unsigned& length) {
    length = 0;
    if (!file) return nullptr;
    ensureStarted();
    if (!retaken.empty()) retaken = WString();
    if (!pending.empty()) {
      Pending p = std::move(pending.front());
      pending.erase(pending.begin());
      if (p.text.size() > kLongLineUnits) {
        if (lineCap > kLongLineUnits) freeLine();  // an older line: its text is not asked for again
        retaken = std::move(p.text);
        remember(p.seq, p.position, retaken.data(), retaken.size());
        length = static_cast<unsigned>(retaken.size());
        return retaken.c_str();
      }
      lineLen = 0;
      reserveLine(p.text.size());
      if (!p.text.empty()) std::memcpy(line, p.text.data(), p.text.size() * sizeof(wchar));
      lineLen = p.text.size();
      remember(p.seq, p.position, line, lineLen);
      return finish(length);
    }
    for (;;) {
      long long start = compose(streamPos());
      if (readStreamLine()) {
        remember(nextSeq++, start, line, lineLen);
        return finish(length);
      }
      if (!file->isZipArchive() || !file->nextZipMember()) return nullptr;
      resetBuffer(0);
      startStream();
    }
  }

  void pushBack(const wchar* text, std::size_t n) { pushBack(WString(text, n)); }

  void pushBack(WString&& text) {
    // The line is matched with the newest handed-out line of the same text that is not already
    // pending, or else with the newest one not pending; it keeps that line's place and position.
    const unsigned long long print = fingerprint(text.data(), text.size());
    Pending item{0, 0, std::move(text)};
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
      for (auto it = handed.rbegin(); it != handed.rend(); ++it) {
        if (pass == 0 && it->print != print) continue;
        if (isPending(it->seq)) continue;
        item.seq = it->seq;
        item.position = it->position;
        found = true;
        break;
      }
    }
    if (!found) {
      item.seq = pending.empty() ? nextSeq : pending.front().seq;
      item.position = pending.empty() ? compose(streamPos()) : pending.front().position;
      pending.insert(pending.begin(), std::move(item));
      return;
    }
    auto at = std::upper_bound(pending.begin(), pending.end(), item.seq,
                               [](unsigned long long s, const Pending& p) { return s < p.seq; });
    pending.insert(at, std::move(item));
  }
};

vcStringReader::vcStringReader() : impl_(new Impl) {}
vcStringReader::~vcStringReader() { delete impl_; }

void vcStringReader::Attach(vcFile* file) {
  // Attaching the file already attached keeps the reading state and the pushed-back lines.
  if (file && impl_->file == file) return;
  impl_->file = file;
  impl_->reset();
}

void vcStringReader::Detach() {
  impl_->file = nullptr;
  impl_->reset();
}

const wchar* vcStringReader::GetLine() {
  unsigned length;
  return impl_->getLine(length);
}

const wchar* vcStringReader::GetLine(unsigned& length) { return impl_->getLine(length); }

void vcStringReader::PushBack(const wchar* line) {
  if (line) impl_->pushBack(line, wlen(line));
}

void vcStringReader::PushBack(const WString& line) { impl_->pushBack(line.data(), line.size()); }
void vcStringReader::PushBack(WString&& line) { impl_->pushBack(std::move(line)); }

long long vcStringReader::GetPosition() {
  Impl& d = *impl_;
  if (!d.file) return 0;
  d.ensureStarted();
  if (!d.pending.empty()) return d.pending.front().position;
  return d.compose(d.streamPos());
}

bool vcStringReader::Seek(long long position) {
  Impl& d = *impl_;
  if (!d.file || position < 0) return false;
  long long member = position >> kMemberShift;
  long long offset = position & kOffsetMask;
  const bool sameStream = d.started && (!d.file->isZipArchive() || member == d.file->zipMemberIndex());
  if (d.file->isZipArchive()) {
    if (member != d.file->zipMemberIndex() && !d.file->seekZipMember(member)) return false;
  } else if (member != 0) {
    return false;
  }
  d.pending.clear();
  d.handed.clear();
  // Lines are counted again only from the start of a stream.
  d.linesRead = 0;
  d.linesKnown = offset == 0;
  if (d.held) {
    // A position inside the byte-order mark is the start of the text.
    const long long at = std::max(offset, static_cast<long long>(d.bomLength));
    d.pos = static_cast<std::size_t>(std::min(at, static_cast<long long>(d.end)));
    return true;
  }
  if (sameStream && offset >= static_cast<long long>(d.bomLength)) {
    // The encoding is known already; a position inside the bytes held needs no reading.
    if (offset >= d.bufOffset && offset <= d.bufOffset + static_cast<long long>(d.end)) {
      d.pos = static_cast<std::size_t>(offset - d.bufOffset);
      return true;
    }
    if (!d.file->seekStream(offset)) return false;
    d.resetBuffer(offset);
    return true;
  }
  // The encoding comes from the stream's byte-order mark.
  if (!d.file->seekStream(0)) return false;
  d.resetBuffer(0);
  d.startStream();
  // A position inside the byte-order mark is the start of the text.
  if (offset <= static_cast<long long>(d.bomLength)) return true;
  if (!d.file->seekStream(offset)) return false;
  d.resetBuffer(offset);
  return true;
}

bool vcStringReader::AtZipEOF() {
  Impl& d = *impl_;
  if (!d.file || !d.file->isZipArchive()) return false;
  d.ensureStarted();
  return d.pending.empty() && !d.streamHasLine();
}

bool vcStringReader::AtEnd() {
  Impl& d = *impl_;
  if (!d.file) return true;
  d.ensureStarted();
  return d.pending.empty() && d.pos >= d.end && (d.held || d.file->atEnd());
}

bool vcStringReader::HoldWholeSource(std::size_t maxBytes) { return impl_->holdWholeStream(maxBytes); }
bool vcStringReader::HoldsWholeSource() const { return impl_->held; }

bool vcStringReader::Started() const { return impl_->started; }

void vcStringReader::setMaxLineBytes(std::size_t bytes) { impl_->maxLineBytes = bytes; }
std::size_t vcStringReader::maxLineBytes() const { return impl_->maxLineBytes; }
void vcStringReader::ReleaseLongLine() {
  Impl& d = *impl_;
  if (d.retaken.capacity() > kLongLineUnits) d.retaken = WString();
  if (d.lineCap > kLongLineUnits) d.freeLine();
}

namespace {

// Whether text (length units) lies inside the n units at base.
bool inside(const wchar* text, std::size_t length, const wchar* base, std::size_t n) {
  const auto t = reinterpret_cast<std::uintptr_t>(text), b = reinterpret_cast<std::uintptr_t>(base);
  return base && t >= b && length <= n && (t - b) / sizeof(wchar) <= n - length;
}

}  // namespace

bool vcStringReader::TakeLongText(const wchar* text, std::size_t length, WString& out) {
  Impl& d = *impl_;
  if (!text) return false;
  if (d.retaken.size() > kLongLineUnits && inside(text, length, d.retaken.data(), d.retaken.size())) {
    const std::size_t offset = static_cast<std::size_t>(text - d.retaken.data());
    out = std::move(d.retaken);
    d.retaken = WString();
    if (offset) out.str().erase(0, offset);
    out.resize(length);
    return true;
  }
  if (d.lineCap <= kLongLineUnits || !inside(text, length, d.line, d.lineLen)) return false;
  out.clear();
  out.reserve(length);  // its pages are taken as they are written
  // Copied a slice at a time, the line's pages behind the copy are given back to the system at
  // once: the line and the text are never both held whole. The storage is freed right after, so
  // the pages given back (whole pages inside it, read as zeros if touched) are never read again.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto pageUp = [page](const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  };
  const auto pageDown = [page](const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(page - 1); };
  std::uintptr_t givenBack = pageUp(d.line);
  constexpr std::size_t kSliceUnits = std::size_t{1} << 19;
  for (std::size_t done = 0; done < length;) {
    const std::size_t n = std::min(kSliceUnits, length - done);
    out.append(text + done, n);
    done += n;
    const std::uintptr_t upTo = pageDown(text + done);
    if (upTo > givenBack) {
      ::madvise(reinterpret_cast<void*>(givenBack), upTo - givenBack, MADV_DONTNEED);
      givenBack = upTo;
    }
  }
  d.freeLine();
  return true;
}

WString vcStringReader::KeepText(const wchar* text, std::size_t length) {
  WString kept;
  if (!TakeLongText(text, length, kept)) kept = WString(text, length);
  return kept;
}

std::string_view vcStringReader::StreamHead() const {
  return {reinterpret_cast<const char*>(impl_->head), impl_->headLength};
}

long long vcStringReader::LinesRead() const { return impl_->linesKnown ? impl_->linesRead : -1; }

void vcStringReader::CountLinesFrom(long long linesBefore) {
  impl_->linesKnown = linesBefore >= 0;
  impl_->linesRead = linesBefore >= 0 ? linesBefore : 0;
}

void vcStringReader::setBlockSize(std::size_t bytes) { impl_->blockSize = bytes ? bytes : 1; }
void vcStringReader::setDefaultBlockSize(std::size_t bytes) { g_defaultBlockSize = bytes ? bytes : 1; }
std::size_t vcStringReader::defaultBlockSize() { return g_defaultBlockSize.load(); }

}  // namespace quorl
