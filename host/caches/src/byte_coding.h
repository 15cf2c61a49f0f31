#pragma once
// Little-endian and variable-length integer coding over byte buffers, used by the node encoding
// and the snapshot files. A source never reads past its end: a shortage throws ByteShortage.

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

class ByteSink {
 public:
  explicit ByteSink(std::vector<unsigned char>& out) : out_(out) {}
  void byte(unsigned char b) { out_.push_back(b); }
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out_.insert(out_.end(), b, b + n);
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
  unsigned char byte();
  void bytes(void* out, std::size_t n);
  const unsigned char* skip(std::size_t n);
  std::uint32_t u32();
  std::uint64_t u64();
  double f64();
  std::uint64_t varUint();
  std::int64_t varInt() {
    const std::uint64_t z = varUint();
    return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  void wideText(WString& out);
  /// A count that must be coverable by the remaining bytes at minBytesEach per item.
  std::size_t count(std::size_t minBytesEach);

 private:
  [[noreturn]] void shortage(std::size_t wanted) const;
  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace quorl::caches
