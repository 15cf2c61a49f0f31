#pragma once
// Eight- and sixteen-at-a-time scans over text units and bytes: SSE2 where the compiler targets
// it, plain loops otherwise, so that callers write one loop for both. Every function reads exactly
// the units or bytes it names (no more) and needs no alignment.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorl/base_string.h"

namespace quorl::scan {

/// Whether the functions below use vector instructions.
inline constexpr bool kVector =
#if defined(__SSE2__)
    true;
#else
    false;
#endif

/// One bit per unit (bit k for p[k]) of the eight units at p that equal c.
inline unsigned matchEight(const wchar* p, wchar c) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(hits, _mm_setzero_si128())));
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 8; ++k) mask |= static_cast<unsigned>(p[k] == c) << k;
  return mask;
#endif
}

/// The eight units at p that equal a (mask into a) or b (mask into b), one bit per unit as above.
inline void matchEightOfTwo(const wchar* p, wchar a, wchar b, unsigned& maskA, unsigned& maskB) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  maskA = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(a))), zero)));
  maskB = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(b))), zero)));
#else
  maskA = matchEight(p, a);
  maskB = matchEight(p, b);
#endif
}

/// The first unit equal to c in [p, end), or end.
inline const wchar* findUnit(const wchar* p, const wchar* end, wchar c) noexcept {
  if (end - p >= 8) {
    for (; end - p >= 8; p += 8)
      if (const unsigned mask = matchEight(p, c)) return p + __builtin_ctz(mask);
    if (p == end) return end;
    // The last units, by one load that ends at end and overlaps units already looked at.
    const auto before = static_cast<unsigned>(8 - (end - p));
    const unsigned mask = matchEight(end - 8, c) >> before;
    return mask ? p + __builtin_ctz(mask) : end;
  }
  while (p < end && *p != c) ++p;
  return p;
}

/// Whether [p, end) holds c.
inline bool holdsUnit(const wchar* p, const wchar* end, wchar c) noexcept {
  for (; end - p >= 8; p += 8)
    if (matchEight(p, c)) return true;
  for (; p < end; ++p)
    if (*p == c) return true;
  return false;
}

/// Widens the eight bytes at p to the eight units at d.
inline void widenEight(wchar* d, const unsigned char* p) noexcept {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
  for (int k = 0; k < 8; ++k) d[k] = p[k];
#endif
}

/// Widens the sixteen bytes at p to the sixteen units at d when all are below 0x80; answers
/// whether it did (nothing is written otherwise).
inline bool widenSixteenAscii(wchar* d, const unsigned char* p) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(v)) return false;
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
  return true;
#else
  for (int k = 0; k < 16; ++k)
    if (p[k] >= 0x80) return false;
  for (int k = 0; k < 16; ++k) d[k] = p[k];
  return true;
#endif
}

/// The same for the eight bytes at p.
inline bool widenEightAscii(wchar* d, const unsigned char* p) noexcept {
  std::uint64_t w;
  __builtin_memcpy(&w, p, 8);
  if (w & 0x8080808080808080ull) return false;
  widenEight(d, p);
  return true;
}

/// Whether the eight units at p are all below 0x80.
inline bool asciiEight(const wchar* p) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
#else
  wchar any = 0;
  for (int k = 0; k < 8; ++k) any |= p[k];
  return any < 0x80;
#endif
}

/// Narrows the eight units at p, each below 0x80, to the eight bytes at d.
inline void narrowEight(char* d, const wchar* p) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
#else
  for (int k = 0; k < 8; ++k) d[k] = static_cast<char>(p[k]);
#endif
}

}  // namespace quorl::scan
