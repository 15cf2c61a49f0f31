#pragma once
// The bytes of a plain UTF-8 source held in memory for look-ups, and its lines decoded from them
// the way the line reader decodes them: a line ends at a line feed, a carriage return or the end
// of the bytes; valid UTF-8 becomes UTF-16 and any other byte the Latin-1 character of its value.
// A source with a UTF-16 byte-order mark is not held here (the line reader reads it).

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/file_source.h"
#include "quorl/utf.h"

namespace delimited {

class HeldSource {
 public:
  /// Reads the whole stream of file when it is a plain regular file of at most maxBytes in UTF-8,
  /// putting the file back at the position it was at. Tried once until release(); answers held().
  bool hold(quorl::vcFile& file, std::size_t maxBytes);
  bool tried() const noexcept { return tried_; }
  bool held() const noexcept { return size_ > 0; }
  /// Lets go of the bytes; the next hold reads the file again.
  void release();

  /// Asks the processor for the first bytes of the line at position.
  void prefetch(long long position) const noexcept {
    if (position >= 0 && static_cast<std::size_t>(position) < size_)
      __builtin_prefetch(bytes_.get() + position);
  }
  /// The line starting at byte position, decoded, without its line end; null when no line is
  /// left there. Valid until the next call.
  const quorl::wchar* line(long long position, std::size_t& length);

 private:
  static constexpr std::size_t kSlack = 16;  // bytes after the end, so wide loads stay inside
  static void freeBytes(unsigned char* p) noexcept { std::free(p); }

  /// Decodes n bytes into line_ (zero-terminated); answers the units made.
  std::size_t decode(const unsigned char* p, std::size_t n);

  std::unique_ptr<unsigned char, decltype(&freeBytes)> bytes_{nullptr, &freeBytes};
  std::size_t size_ = 0;
  std::size_t bomLength_ = 0;
  bool tried_ = false;
  quorl::Array<quorl::wchar> line_;
};

inline bool HeldSource::hold(quorl::vcFile& file, std::size_t maxBytes) {
  if (tried_) return held();
  tried_ = true;
  if (!file.isOpen() || !file.isPlainRegularFile() || file.encoding() != quorl::vcFileInterface::kDetect)
    return false;
  const long long size = file.streamSize();
  if (size <= 0 || static_cast<unsigned long long>(size) > maxBytes) return false;
  const long long at = file.streamPosition();
  const std::size_t room = static_cast<std::size_t>(size) + kSlack;
  // Look-ups land anywhere in the bytes: 2 MiB pages spare them misses of the address cache.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const std::size_t rounded = (room + kHuge - 1) / kHuge * kHuge;
  void* memory = room >= kHuge ? std::aligned_alloc(kHuge, rounded) : std::malloc(room);
  if (!memory) return false;
#if defined(MADV_HUGEPAGE)
  if (room >= kHuge) ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  std::unique_ptr<unsigned char, decltype(&freeBytes)> bytes(static_cast<unsigned char*>(memory), &freeBytes);
  std::size_t total = 0;
  if (file.seekStream(0)) {
    while (total < static_cast<std::size_t>(size)) {
      const std::size_t n = file.read(bytes.get() + total, static_cast<std::size_t>(size) - total);
      if (n == 0) break;  // the file shrank since it was opened: hold what it has
      total += n;
    }
  }
  const bool back = file.seekStream(at);
  std::memset(bytes.get() + total, 0, kSlack);
  const unsigned char* b = bytes.get();
  const bool utf16 = total >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
  if (!back || total == 0 || utf16) return false;
  bomLength_ = total >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  bytes_ = std::move(bytes);
  size_ = total;
  return true;
}

inline void HeldSource::release() {
  bytes_.reset();
  size_ = 0;
  bomLength_ = 0;
  tried_ = false;
  quorl::Array<quorl::wchar>().swap(line_);
}

inline const quorl::wchar* HeldSource::line(long long position, std::size_t& length) {
  length = 0;
  // A position inside the byte-order mark is the start of the text.
  std::size_t at = position < 0 ? 0 : static_cast<std::size_t>(position);
  if (at < bomLength_) at = bomLength_;
  if (at >= size_) return nullptr;
  const unsigned char* p = bytes_.get() + at;
  const std::size_t rest = size_ - at;
  const auto* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', rest));
  std::size_t n = lf ? static_cast<std::size_t>(lf - p) : rest;
  if (const auto* cr = static_cast<const unsigned char*>(std::memchr(p, '\r', n)))
    n = static_cast<std::size_t>(cr - p);
  length = decode(p, n);
  return line_.data();
}

inline std::size_t HeldSource::decode(const unsigned char* p, std::size_t n) {
  if (line_.size() < n + 1) line_.resize(n + 1);  // never more units than bytes
  std::size_t units = 0;
  quorl::decodeUtf8Leniently(p, n, true, line_.data(), units);
  line_[units] = 0;
  return units;
}

}  // namespace delimited
