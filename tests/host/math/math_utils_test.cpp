/*
 * Checks the conversion of IBM hexadecimal floating-point numbers to IEEE doubles and back, and
 * the reversal of byte order in 16, 32 and 64-bit integers. Tables pair hex text, turned into
 * bytes by fromHex, with exact results, and bitsOf makes the comparison count every bit, the sign
 * of a zero included. For random input a separate long double calculation in referenceValue gives
 * the expected number, and the way back is tested by converting twice. The tests share only these
 * helpers and no state, so they can run in any order.
 */
#include "quorl/math_utils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Two digits make one byte, so the length of the text sets the number of bytes: "4264" gives 42
// 64. An odd last digit is dropped, and text that is not hexadecimal makes stoul throw.
std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Comparing doubles directly would take -0.0 for 0.0.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// The exact value of an IBM double, computed in long double (64-bit significand, so the 56-bit
// fraction is held without loss) and then rounded once to double.
double referenceValue(std::uint64_t ibm) {
  // The low 56 bits are the fraction, read here as a whole number; the scaling below takes the 56
  // bits back out.
  const long double fraction = static_cast<long double>(ibm & 0x00FFFFFFFFFFFFFFull);
  const int exponent = static_cast<int>((ibm >> 56) & 0x7F);
  // The exponent counts powers of 16 from 64, hence the factor 4 for a power of two. For 41 10 00
  // 00 00 00 00 00 the fraction is 2^52 and the scale 4 * 1 - 56 = -52, which gives 1.0.
  const long double magnitude = std::ldexp(fraction, 4 * (exponent - 64) - 56);
  // Negating also turns a zero magnitude into -0.0, the result expected for a zero fraction with
  // the sign bit set.
  return static_cast<double>((ibm >> 63) ? -magnitude : magnitude);
}

TEST(ReverseBytesTest, SwapsEveryWidth) {
  EXPECT_EQ(vcMathUtils::reverseBytes(std::uint16_t{0x1234}), 0x3412);
  EXPECT_EQ(vcMathUtils::reverseBytes(std::int16_t{-2}), std::int16_t{-257});  // FF FE -> FE FF
  EXPECT_EQ(vcMathUtils::reverseBytes(std::int16_t{0x0100}), std::int16_t{1});
  EXPECT_EQ(vcMathUtils::reverseBytes(std::uint32_t{0x01020304}), 0x04030201u);
  // The low byte 8C moves to the top and sets the sign bit, so the signed result is negative.
  EXPECT_EQ(vcMathUtils::reverseBytes(std::int32_t{0x0000008C}), std::int32_t(0x8C000000u));
  EXPECT_EQ(vcMathUtils::reverseBytes(std::int32_t{-1}), -1);
  EXPECT_EQ(vcMathUtils::reverseBytes(std::uint64_t{0x0102030405060708ull}), 0x0807060504030201ull);
  EXPECT_EQ(vcMathUtils::reverseBytes(std::int64_t{0xFF}), std::int64_t(0xFF00000000000000ull));
}

TEST(CnxptieeTest, KnownValues) {
  // Expected bit patterns computed with exact rational arithmetic, rounded once to double.
  struct Row {
    const char* ibm;
    std::uint64_t ieee;
  };
  // Rows shorter than 16 digits stand for numbers whose missing low bytes count as zero. In the
  // tie rows the fraction needs 54 bits: 2^53 + 1 goes down to 2^53, and 2^53 + 3 goes up to 2^53
  // + 4, the neighbour whose last bit is even.
  const Row rows[] = {
      {"411000", 0x3ff0000000000000},            // 1.0 from 3 bytes
      {"41", 0x0000000000000000},                // exponent only: zero fraction
      {"C110000000000000", 0xbff0000000000000},  // -1.0
      {"4264", 0x4059000000000000},              // 100
      {"40800000", 0x3fe0000000000000},          // 0.5
      {"C276A00000000000", 0xc05da80000000000},  // -118.625
      {"44A0A1", 0x40e4142000000000},            // 41121 from 3 bytes
      {"413243F6A8885A30", 0x400921fb54442d18},  // pi
      {"3F1999999999999A", 0x3f7999999999999a},  // 0.00625
      {"4519999999999999", 0x40f9999999999999},  // 104857.6 as stored
      {"411FFFFFFFFFFFFF", 0x3fffffffffffffff},  // 53 significant bits: exact
      {"41FFFFFFFFFFFFFF", 0x4030000000000000},  // 56 bits, rounds up to 16
      {"4120000000000001", 0x4000000000000000},  // tie, rounds to even (down)
      {"4120000000000003", 0x4000000000000002},  // tie, rounds to even (up)
      {"7FFFFFFFFFFFFFFF", 0x4fb0000000000000},  // largest IBM number rounds to 2^252
      {"FFFFFFFFFFFFFFFF", 0xcfb0000000000000},  // most negative
      {"0010000000000000", 0x2fb0000000000000},  // smallest normalised, 16^-65
      {"0000000000000001", 0x2c70000000000000},  // smallest unnormalised, 2^-312
      {"4000000000000001", 0x3c70000000000000},  // unnormalised: 2^-56
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ibm);
    const std::vector<unsigned char> bytes = fromHex(row.ibm);
    EXPECT_EQ(bitsOf(vcMathUtils::cnxptiee(bytes.data(), bytes.size())), row.ieee);
  }
}

TEST(CnxptieeTest, ZerosKeepTheirSign) {
  const unsigned char positive[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const unsigned char negative[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  // The exponent byte is not zero here, but with a zero fraction only the sign may survive.
  const unsigned char negativeWithExponent[2] = {0xC5, 0};
  EXPECT_EQ(bitsOf(vcMathUtils::cnxptiee(positive, 8)), 0u);
  EXPECT_EQ(bitsOf(vcMathUtils::cnxptiee(negative, 8)), 0x8000000000000000ull);
  EXPECT_EQ(bitsOf(vcMathUtils::cnxptiee(negativeWithExponent, 2)), 0x8000000000000000ull);
}

TEST(CnxptieeTest, RefusesLengthsOutsideOneToEight) {
  // Nine real bytes, so even a call with length 9 names memory that exists.
  const unsigned char bytes[9] = {0x41, 0x10};
  EXPECT_THROW(vcMathUtils::cnxptiee(bytes, 0), std::invalid_argument);
  EXPECT_THROW(vcMathUtils::cnxptiee(bytes, 9), std::invalid_argument);
  EXPECT_NO_THROW(vcMathUtils::cnxptiee(bytes, 1));
}

TEST(CnxptieeTest, MatchesExactReferenceOnRandomPatterns) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t ibm = random();
    unsigned char bytes[8];
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(ibm >> (56 - 8 * b));
    // Lengths 1 to 8 take turns, 25000 patterns each.
    const std::size_t length = 1 + static_cast<std::size_t>(i % 8);
    // Keeps the leading bytes and clears the rest, as the converter never sees those. For length 3
    // the shift leaves the low 40 bits set and the inversion keeps the top 24. Length 8 is apart
    // because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t truncated = length == 8 ? ibm : ibm & ~(~0ull >> (8 * length));
    const double got = vcMathUtils::cnxptiee(bytes, length);
    const double want = referenceValue(truncated);
    ASSERT_EQ(bitsOf(got), bitsOf(want)) << std::hex << "ibm " << truncated << " length " << length;
    // The smallest nonzero magnitude is 2^-312, far above the subnormal range of a double.
    ASSERT_TRUE(std::isnormal(got) || got == 0.0);
  }
}

// This form takes a format code for each side and answers 0 when it converted. 100 is 42 64 in
// transport form and 40 59 as the leading bytes of the big-endian double.
TEST(CnxptieeTest, RoutineFormWritesTheRequestedByteOrder) {
  const unsigned char transport[8] = {0x42, 0x64, 0, 0, 0, 0, 0, 0};  // 100
  unsigned char little[8] = {};
  unsigned char big[8] = {};
  double native = 0;
  EXPECT_EQ(vcMathUtils::cnxptiee(transport, vcMathUtils::kTransport, little, vcMathUtils::kIeeeLittle), 0);
  EXPECT_EQ(vcMathUtils::cnxptiee(transport, vcMathUtils::kTransport, big, vcMathUtils::kIeeeBig), 0);
  EXPECT_EQ(vcMathUtils::cnxptiee(transport, vcMathUtils::kTransport, &native, vcMathUtils::kNative), 0);
  const unsigned char wantBig[8] = {0x40, 0x59, 0, 0, 0, 0, 0, 0};
  const unsigned char wantLittle[8] = {0, 0, 0, 0, 0, 0, 0x59, 0x40};
  EXPECT_EQ(std::memcmp(big, wantBig, 8), 0);
  EXPECT_EQ(std::memcmp(little, wantLittle, 8), 0);
  EXPECT_EQ(native, 100.0);

  unsigned char back[8] = {};
  // Between the two IEEE orders the bytes are only reversed.
  EXPECT_EQ(vcMathUtils::cnxptiee(big, vcMathUtils::kIeeeBig, back, vcMathUtils::kIeeeLittle), 0);
  EXPECT_EQ(std::memcmp(back, wantLittle, 8), 0);

  unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char copy[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Transport as the target and the unknown code 7 are both refused with -1, and the output must
  // keep its old bytes.
  EXPECT_EQ(vcMathUtils::cnxptiee(little, vcMathUtils::kIeeeLittle, untouched, vcMathUtils::kTransport), -1);
  EXPECT_EQ(vcMathUtils::cnxptiee(transport, 7, untouched, vcMathUtils::kIeeeLittle), -1);
  EXPECT_EQ(std::memcmp(untouched, copy, 8), 0);
}

TEST(IeeeToTransportTest, KnownValuesAndLimits) {
  struct Row {
    double value;
    const char* ibm;
  };
  // Numbers too large take the largest magnitude with their sign, and 1e-300 is too small and
  // becomes zero. -118.625 is hex 76.A, so its fraction starts with 76A, the exponent is 42 for
  // 16^2, and the sign bit makes that C2.
  const Row rows[] = {
      {1.0, "4110000000000000"},
      {-1.0, "C110000000000000"},
      {100.0, "4264000000000000"},
      {0.5, "4080000000000000"},
      {-118.625, "C276A00000000000"},
      {0.0, "0000000000000000"},
      {-0.0, "0000000000000000"},  // a lone sign byte would read as a missing value
      {std::nan(""), "2E00000000000000"},
      {INFINITY, "7FFFFFFFFFFFFFFF"},
      {-1e80, "FFFFFFFFFFFFFFFF"},
      {1e-300, "0000000000000000"},
      {std::ldexp(1.0, -312), "0000000000000001"},
      {std::ldexp(1.0, -260), "0010000000000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ibm);
    const auto bytes = vcMathUtils::ieeeToTransport(row.value);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), fromHex(row.ibm));
  }
}

TEST(IeeeToTransportTest, RoundTripsEveryDoubleInRange) {
  std::mt19937_64 random(77);
  for (int i = 0; i < 200000; ++i) {
    double value = std::bit_cast<double>(random());
    // Below 2^-260 the fraction is no longer normalised and loses low bits, and 7e75 lies just
    // under the limit of 2^252. In between, at least 53 bits of the fraction are significant,
    // enough for any double, so the round trip must be exact.
    if (!std::isfinite(value) || std::fabs(value) < std::ldexp(1.0, -260) || std::fabs(value) > 7e75)
      continue;
    const auto bytes = vcMathUtils::ieeeToTransport(value);
    ASSERT_EQ(bitsOf(vcMathUtils::cnxptiee(bytes.data(), 8)), bitsOf(value)) << value;
  }
}

}  // namespace
