#include "byte_coding.h"

namespace quorl::caches {

void ByteSink::u32(std::uint32_t v) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  bytes(b, 4);
}

void ByteSink::u64(std::uint64_t v) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  bytes(b, 8);
}

void ByteSink::f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  u64(bits);
}

void ByteSink::varUint(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<unsigned char>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<unsigned char>(v));
}

void ByteSink::wideText(const WString& s) {
  const std::size_t n = s.length();
  const wchar* d = s.data();
  bool wide = false;
  for (std::size_t i = 0; i < n && !wide; ++i) wide = d[i] >= 0x80;
  varUint((static_cast<std::uint64_t>(n) << 1) | (wide ? 1 : 0));
  if (!wide) {
    const std::size_t at = out_.size();
    out_.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) out_[at + i] = static_cast<unsigned char>(d[i]);
    return;
  }
  const std::size_t at = out_.size();
  out_.resize(at + 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out_[at + 2 * i] = static_cast<unsigned char>(d[i]);
    out_[at + 2 * i + 1] = static_cast<unsigned char>(d[i] >> 8);
  }
}

void ByteSource::shortage(std::size_t wanted) const {
  throw ByteShortage{"needs " + std::to_string(wanted) + " more bytes, " + std::to_string(remaining()) +
                     " left"};
}

unsigned char ByteSource::byte() {
  if (p_ == end_) shortage(1);
  return *p_++;
}

void ByteSource::bytes(void* out, std::size_t n) {
  if (remaining() < n) shortage(n);
  if (n) std::memcpy(out, p_, n);
  p_ += n;
}

const unsigned char* ByteSource::skip(std::size_t n) {
  if (remaining() < n) shortage(n);
  const unsigned char* at = p_;
  p_ += n;
  return at;
}

std::uint32_t ByteSource::u32() {
  const unsigned char* b = skip(4);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  return v;
}

std::uint64_t ByteSource::u64() {
  const unsigned char* b = skip(8);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

double ByteSource::f64() {
  const std::uint64_t bits = u64();
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

std::uint64_t ByteSource::varUint() {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const unsigned char b = byte();
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  throw ByteShortage{"an integer runs over ten bytes"};
}

void ByteSource::wideText(WString& out) {
  const std::uint64_t head = varUint();
  const bool wide = head & 1;
  const std::uint64_t n = head >> 1;
  if (n > remaining() / (wide ? 2 : 1)) shortage(static_cast<std::size_t>(wide ? 2 * n : n));
  out.resize(static_cast<std::size_t>(n));
  wchar* d = out.data();
  if (!wide) {
    for (std::size_t i = 0; i < n; ++i) d[i] = p_[i];
    p_ += n;
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<wchar>(p_[2 * i] | (p_[2 * i + 1] << 8));
    p_ += 2 * n;
  }
}

std::size_t ByteSource::count(std::size_t minBytesEach) {
  const std::uint64_t n = varUint();
  if (minBytesEach && n > remaining() / minBytesEach)
    throw ByteShortage{"a count of " + std::to_string(n) + " exceeds the bytes left"};
  return static_cast<std::size_t>(n);
}

}  // namespace quorl::caches
