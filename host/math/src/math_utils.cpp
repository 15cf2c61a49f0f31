#include "quorl/math_utils.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::uint64_t kSignBit = 0x8000000000000000ull;
constexpr std::uint64_t kIbmFraction = 0x00FFFFFFFFFFFFFFull;   // 56 bits, 14 hexadecimal digits
constexpr std::uint64_t kIeeeFraction = 0x000FFFFFFFFFFFFFull;  // 52 stored bits
constexpr int kIeeeBias = 1023;

std::uint64_t loadBigEndian(const unsigned char* bytes, std::size_t length) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < length; ++i) bits |= std::uint64_t{bytes[i]} << (56 - 8 * i);
  return bits;
}

void storeBigEndian(std::uint64_t bits, unsigned char* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}

// Shifts right by `shift` (1..63) bits, rounding to nearest with ties to even.
std::uint64_t shiftRightRounded(std::uint64_t value, int shift) {
  const std::uint64_t rest = value & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  value >>= shift;
  if (rest > half || (rest == half && (value & 1))) ++value;
  return value;
}

// IBM double bits (sign, excess-64 exponent of 16, 56-bit fraction) to IEEE double bits.
std::uint64_t ibmToIeeeBits(std::uint64_t ibm) {
  const std::uint64_t sign = ibm & kSignBit;
  std::uint64_t fraction = ibm & kIbmFraction;
  if (fraction == 0) return sign;  // zero of either sign, whatever the exponent

  // value = fraction * 2^exponent2
  int exponent2 = 4 * (static_cast<int>((ibm >> 56) & 0x7F) - 64) - 56;
  const int top = 63 - std::countl_zero(fraction);  // highest set bit, 0..55
  if (top > 52) {
    const int shift = top - 52;
    fraction = shiftRightRounded(fraction, shift);
    exponent2 += shift;
    if (fraction >> 53) {  // rounding carried into a new bit
      fraction >>= 1;
      ++exponent2;
    }
  } else {
    exponent2 -= 52 - top;
    fraction <<= 52 - top;
  }
  // fraction now holds 53 bits with its top bit at 52; the biased exponent is always in
  // 711..1275 (see the header), so the result is a normal double.
  const std::uint64_t biased = static_cast<std::uint64_t>(exponent2 + 52 + kIeeeBias);
  return sign | (biased << 52) | (fraction & kIeeeFraction);
}

}  // namespace

std::int16_t vcMathUtils::reverseBytes(std::int16_t value) {
  return static_cast<std::int16_t>(reverseBytes(static_cast<std::uint16_t>(value)));
}
std::uint16_t vcMathUtils::reverseBytes(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}
std::int32_t vcMathUtils::reverseBytes(std::int32_t value) {
  return static_cast<std::int32_t>(reverseBytes(static_cast<std::uint32_t>(value)));
}
std::uint32_t vcMathUtils::reverseBytes(std::uint32_t value) { return __builtin_bswap32(value); }
std::int64_t vcMathUtils::reverseBytes(std::int64_t value) {
  return static_cast<std::int64_t>(reverseBytes(static_cast<std::uint64_t>(value)));
}
std::uint64_t vcMathUtils::reverseBytes(std::uint64_t value) { return __builtin_bswap64(value); }

double vcMathUtils::cnxptiee(const unsigned char* bytes, std::size_t length) {
  if (length == 0 || length > 8) {
    throw std::invalid_argument("an IBM floating-point number has 1 to 8 bytes, not " +
                                std::to_string(length));
  }
  return std::bit_cast<double>(ibmToIeeeBits(loadBigEndian(bytes, length)));
}

int vcMathUtils::cnxptiee(const void* from, int fromType, void* to, int toType) {
  const auto isIeee = [](int type) { return type == kNative || type == kIeeeBig || type == kIeeeLittle; };
  if (!isIeee(toType) || (fromType != kTransport && !isIeee(fromType))) return -1;
  const bool nativeBig = std::endian::native == std::endian::big;
  const auto bigEndian = [nativeBig](int type) { return type == kIeeeBig || (type == kNative && nativeBig); };

  unsigned char in[8];
  std::memcpy(in, from, 8);
  std::uint64_t bits;
  if (fromType == kTransport) {
    bits = ibmToIeeeBits(loadBigEndian(in, 8));
  } else if (bigEndian(fromType)) {
    bits = loadBigEndian(in, 8);
  } else {
    bits = reverseBytes(loadBigEndian(in, 8));
  }
  unsigned char out[8];
  storeBigEndian(bigEndian(toType) ? bits : reverseBytes(bits), out);
  std::memcpy(to, out, 8);
  return 0;
}

std::array<unsigned char, 8> vcMathUtils::ieeeToTransport(double value) {
  std::array<unsigned char, 8> out{};
  if (std::isnan(value)) {
    out[0] = 0x2E;
    return out;
  }
  const std::uint64_t ieee = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t sign = ieee & kSignBit;
  const int biased = static_cast<int>((ieee >> 52) & 0x7FF);
  std::uint64_t mantissa = ieee & kIeeeFraction;
  int exponent2;  // |value| = mantissa * 2^exponent2
  if (biased == 0x7FF) {
    storeBigEndian(sign | 0x7FFFFFFFFFFFFFFFull, out.data());
    return out;
  }
  if (biased == 0) {
    exponent2 = 1 - kIeeeBias - 52;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    exponent2 = biased - kIeeeBias - 52;
  }
  if (mantissa == 0) return out;  // both zeros: a lone sign bit would read back as a missing value
  const int top = 63 - std::countl_zero(mantissa);
  const int binary = exponent2 + top;                            // 2^binary <= |value| < 2^(binary+1)
  const int quotient = (binary >= 0 ? binary : binary - 3) / 4;  // floor(binary / 4)
  int exponent16 = quotient + 65;                                // |value| < 16^(exponent16-64)
  if (exponent16 > 127) {
    storeBigEndian(sign | 0x7FFFFFFFFFFFFFFFull, out.data());
    return out;
  }
  if (exponent16 < 0) exponent16 = 0;  // below the normalised range: unnormalised digits
  // fraction = |value| * 2^(56 - 4 * (exponent16 - 64))
  const int shift = exponent2 + 56 - 4 * (exponent16 - 64);
  std::uint64_t fraction;
  if (shift >= 0) {
    fraction = mantissa << shift;
  } else if (shift < -63) {
    fraction = 0;
  } else {
    fraction = shiftRightRounded(mantissa, -shift);
  }
  if (fraction == 0) return out;  // too small: zero, for the reason above
  storeBigEndian(sign | (std::uint64_t(exponent16) << 56) | (fraction & kIbmFraction), out.data());
  return out;
}
