#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// Number conversions of the host: byte order and the conversion of IBM System/370 hexadecimal
/// floating point (the number format of SAS transport files) into IEEE 754 doubles.
class vcMathUtils {
 public:
  /// Number type codes of the routine form of cnxptiee.
  enum NumberType : int {
    kNative = 0,      ///< a double in this machine's own byte order
    kTransport = 1,   ///< 8 bytes of IBM System/370 double precision, big-endian
    kIeeeBig = 2,     ///< an IEEE 754 double, big-endian
    kIeeeLittle = 3,  ///< an IEEE 754 double, little-endian
  };

  /// The value with its bytes in the opposite order.
  static std::int16_t reverseBytes(std::int16_t value);
  static std::uint16_t reverseBytes(std::uint16_t value);
  static std::int32_t reverseBytes(std::int32_t value);
  static std::uint32_t reverseBytes(std::uint32_t value);
  static std::int64_t reverseBytes(std::int64_t value);
  static std::uint64_t reverseBytes(std::uint64_t value);

  /// The value of an IBM System/370 floating-point number given as its first `length` bytes
  /// (1 to 8, big-endian: sign bit, 7-bit excess-64 exponent of 16, then the fraction). A shorter
  /// number is one whose low-order fraction bytes were dropped; they count as zero.
  ///
  /// - The conversion is exact whenever the IBM value has at most 53 significant bits, which
  ///   holds for every number of up to 7 bytes and for every 8-byte number whose leading
  ///   fraction digit is below 2; any other 8-byte number (54 to 56 significant bits) is
  ///   rounded to the nearest double, ties to even.
  /// - A zero fraction gives zero whatever the exponent; with the sign bit set, negative zero.
  /// - Unnormalised numbers (leading fraction digits zero) are converted by their value.
  /// - Overflow and underflow cannot happen: every IBM double lies between 2^-312 and 2^252 in
  ///   magnitude, well inside the normal range of IEEE doubles, so no result is infinite,
  ///   subnormal or flushed to zero. IBM numbers have no infinities or NaNs.
  ///
  /// Throws std::invalid_argument when length is 0 or above 8.
  static double cnxptiee(const unsigned char* bytes, std::size_t length);

  /// Routine form: converts the 8-byte number at `from`, of type `fromType`, into the 8-byte
  /// number at `to`, of type `toType` (NumberType codes). Transport numbers can only be converted
  /// into the three IEEE forms, and IEEE forms only into each other. Answers 0 on success and -1
  /// for a pair of types it does not convert (nothing is then written).
  static int cnxptiee(const void* from, int fromType, void* to, int toType);

  /// The IBM System/370 double-precision bytes (big-endian) of an IEEE double: exact when the
  /// value fits in 56 fraction bits (always for doubles of magnitude 2^-260 and above), and rounded
  /// to nearest, ties to even, in the lowest digits otherwise. Values above the IBM range
  /// (about 7.2e75) and infinities give the largest IBM number of that sign; values below its
  /// smallest unnormalised number (2^-312), zero. Zero is always written as eight zero bytes,
  /// negative zero included, because a lone sign byte reads back as a missing value. NaN gives the
  /// transport missing value "." (2E 00 00 00 00 00 00 00).
  static std::array<unsigned char, 8> ieeeToTransport(double value);
};
