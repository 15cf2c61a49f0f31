/*
 * Appends values to a growing byte vector and reads them back from a fixed range, low byte first
 * whatever the host's byte order. Each writer has a matching reader that must consume the same
 * bytes in the same order. The Long functions finish what the header's inline fast paths decline,
 * starting again from an unmoved position.
 */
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
  if (v < 0x80) {
    out_.push_back(static_cast<unsigned char>(v));
    return;
  }
  unsigned char b[kMostVarUintBytes];
  bytes(b, static_cast<std::size_t>(putVarUint(b, v) - b));
}

void ByteSink::wideText(const WString& s) {
  const std::size_t n = s.length();
  const wchar* d = s.data();
  bool wide = false;
  for (std::size_t i = 0; i < n && !wide; ++i) wide = d[i] >= 0x80;
  // The low bit tells the reader the unit size: three units below 0x80 give head 6 and 3 bytes,
  // otherwise head 7 and 6 bytes.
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

std::uint64_t ByteSource::varUintLong() {
  std::uint64_t v = 0;
  // Shifts run 0, 7, ... 63, so a tenth byte that still has its high bit set ends in the throw.
  for (int shift = 0; shift < 64; shift += 7) {
    const unsigned char b = byte();
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  throw ByteShortage{"an integer runs over ten bytes"};
}

const unsigned char* ByteSource::textUnitsLong(std::size_t& length, bool& wide) {
  const std::uint64_t head = varUint();
  wide = head & 1;
  const std::uint64_t n = head >> 1;
  // Dividing what remains, rather than doubling n first, keeps a huge stated length from
  // overflowing the test.
  if (n > remaining() / (wide ? 2 : 1)) shortage(static_cast<std::size_t>(wide ? 2 * n : n));
  length = static_cast<std::size_t>(n);
  return skip(wide ? 2 * length : length);
}

void ByteSource::wideText(WString& out) {
  std::size_t n;
  bool wide;
  const unsigned char* p = textUnits(n, wide);
  out.resize(n);
  wchar* d = out.data();
  if (!wide) {
    for (std::size_t i = 0; i < n; ++i) d[i] = p[i];
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<wchar>(p[2 * i] | (p[2 * i + 1] << 8));
  }
}

std::size_t ByteSource::countLong(std::size_t minBytesEach) {
  const std::uint64_t n = varUint();
  // A minBytesEach of 0 turns the check off and also avoids dividing by zero.
  if (minBytesEach && n > remaining() / minBytesEach)
    throw ByteShortage{"a count of " + std::to_string(n) + " exceeds the bytes left"};
  return static_cast<std::size_t>(n);
}

}  // namespace quorl::caches
