#pragma once
// Little-endian and variable-length integer coding over byte buffers, used by the node encoding,
// the snapshot files, the record capture and the cache's compact integers. A source never reads past its end:
// a shortage throws ByteShortage.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quorl/base_string.h"

namespace quorl::caches {

/// A read that ran past the end of its bytes, or bytes that do not hold what was expected.
struct ByteShortage {
  std::string what;
};

/// The most bytes putVarUint writes.
inline constexpr std::size_t kMostVarUintBytes = 10;
/// The most bytes putCompactInt writes.
inline constexpr std::size_t kMostCompactIntBytes = 5;

/// Unsigned LEB128 into p, which has room for kMostVarUintBytes; answers the end.
inline unsigned char* putVarUint(unsigned char* p, std::uint64_t v) noexcept {
  while (v >= 0x80) {
    *p++ = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<unsigned char>(v);
  return p;
}

/// A cache record's compact integer into p, which has room for kMostCompactIntBytes: one byte
/// (the value shifted left by 2) for -16..15, else a head byte 1, 2 or 3 and the value in 1, 2
/// or 4 bytes little-endian. Answers the end.
inline unsigned char* putCompactInt(unsigned char* p, int value) noexcept {
  if (value >= -16 && value <= 15) {
    *p++ = static_cast<unsigned char>(static_cast<unsigned>(value) << 2);
  } else if (value >= -128 && value <= 127) {
    *p++ = 1;
    *p++ = static_cast<unsigned char>(value);
  } else if (value >= -32768 && value <= 32767) {
    *p++ = 2;
    *p++ = static_cast<unsigned char>(value);
    *p++ = static_cast<unsigned char>(static_cast<unsigned>(value) >> 8);
  } else {
    const auto u = static_cast<std::uint32_t>(value);
    *p++ = 3;
    for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(u >> (8 * i));
  }
  return p;
}

class ByteSink {
 public:
  explicit ByteSink(std::vector<unsigned char>& out) : out_(out) {}
  void byte(unsigned char b) { out_.push_back(b); }
  void bytes(const void* p, std::size_t n) {
    // Grown, then copied into: GCC 12 at -O3 warns (wrongly) about insert into an empty vector.
    if (n == 0) return;
    const std::size_t at = out_.size();
    out_.resize(at + n);
    std::memcpy(out_.data() + at, p, n);
  }
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void f64(double v);
  /// Unsigned LEB128.
  void varUint(std::uint64_t v);
  /// Zigzag, then LEB128.
  void varInt(std::int64_t v) {
    varUint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  /// Wide text: (length << 1 | wide) then either one byte per code unit (all below 0x80) or two.
  void wideText(const WString& s);

 private:
  std::vector<unsigned char>& out_;
};

class ByteSource {
 public:
  ByteSource(const unsigned char* p, std::size_t n) : p_(p), end_(p + n) {}
  std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - p_); }
  const unsigned char* position() const noexcept { return p_; }
  unsigned char byte() {
    if (p_ == end_) shortage(1);
    return *p_++;
  }
  void bytes(void* out, std::size_t n) {
    if (remaining() < n) shortage(n);
    if (n) std::memcpy(out, p_, n);
    p_ += n;
  }
  const unsigned char* skip(std::size_t n) {
    if (remaining() < n) shortage(n);
    const unsigned char* at = p_;
    p_ += n;
    return at;
  }
  std::uint32_t u32() {
    std::uint32_t v;
    std::memcpy(&v, skip(4), 4);
    return fromLittleEndian(v);
  }
  std::uint64_t u64() {
    std::uint64_t v;
    std::memcpy(&v, skip(8), 8);
    return fromLittleEndian(v);
  }
  double f64() {
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  std::uint64_t varUint() {
    // One byte is the usual case: counts, small numbers, short texts.
    if (p_ != end_ && *p_ < 0x80) return *p_++;
    return varUintLong();
  }
  std::int64_t varInt() {
    const std::uint64_t z = varUint();
    return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  void wideText(WString& out);
  /// Reads a wide text's head and answers its units: narrow points at length bytes (one per unit)
  /// when the text is not wide, else at 2 * length bytes (little-endian units).
  const unsigned char* textUnits(std::size_t& length, bool& wide) {
    // A narrow text shorter than 64 units has a one-byte head.
    if (p_ != end_ && *p_ < 0x80 && !(*p_ & 1)) {
      const std::size_t n = *p_ >> 1;
      if (n <= static_cast<std::size_t>(end_ - p_ - 1)) {
        const unsigned char* at = p_ + 1;
        p_ = at + n;
        length = n;
        wide = false;
        return at;
      }
    }
    return textUnitsLong(length, wide);
  }
  /// A count that must be coverable by the remaining bytes at minBytesEach per item.
  std::size_t count(std::size_t minBytesEach) {
    // A one-byte count of items of at most one byte each is checked without a division.
    if (minBytesEach == 1 && p_ != end_ && *p_ < 0x80) {
      const std::size_t n = *p_;
      if (n <= static_cast<std::size_t>(end_ - p_ - 1)) {
        ++p_;
        return n;
      }
    }
    return countLong(minBytesEach);
  }

 private:
  [[noreturn]] void shortage(std::size_t wanted) const;
  std::uint64_t varUintLong();
  const unsigned char* textUnitsLong(std::size_t& length, bool& wide);
  std::size_t countLong(std::size_t minBytesEach);
  template <class T>
  static T fromLittleEndian(T v) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      return v;
    } else {
      T r = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i) r = static_cast<T>((r << 8) | ((v >> (8 * i)) & 0xFF));
      return r;
    }
  }
  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace quorl::caches
