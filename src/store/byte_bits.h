// Finding bytes 64 at a time.
#pragma once

#include <cstdint>

#include "store/simd.h"

namespace loquax {

// Bit i set where byte i of the 64 at p is a or b (the same byte twice
// looks for one).
inline uint64_t byte_bits64_scalar(const char* p, char a, char b) {
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= uint64_t{p[i] == a || p[i] == b} << i;
  return bits;
}

// The same, 16 bytes at a time where SSE2 is built.
inline uint64_t byte_bits64(const char* p, char a, char b) {
#if defined(LOQUAX_SSE2)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto m = static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    bits |= uint64_t{m} << (16 * k);
  }
  return bits;
#else
  return byte_bits64_scalar(p, a, b);
#endif
}

// Bit i set where byte i of the 64 at p is past ASCII (0x80 or more).
inline uint64_t high_bits64_scalar(const char* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(static_cast<unsigned char>(p[i]) >> 7) << i;
  return bits;
}

// The same, 16 bytes at a time where SSE2 is built: the sign bits.
inline uint64_t high_bits64(const char* p) {
#if defined(LOQUAX_SSE2)
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
  }
  return bits;
#else
  return high_bits64_scalar(p);
#endif
}

}  // namespace loquax
