// Finding the ASCII letters of a text 64 bytes at a time, and packing a
// word of them as the word index keys it. Several kernels find them, each
// giving the same bits: AVX2 and SSE2 on x86-64 (unless the build sets
// LOQUAX_SCALAR), and a scalar one everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/simd.h"
#include "store/word_index.h"

namespace loquax {

// An ASCII letter, either case.
inline bool is_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

enum class Kernel { scalar, sse2, avx2 };
inline constexpr Kernel kKernels[] = {Kernel::scalar, Kernel::sse2, Kernel::avx2};

// Sets bit i of out[b] where byte i of the b-th block of 64 bytes at p is a
// letter; all blocks * 64 bytes must be readable.
using LetterBlocks = void (*)(const char* p, size_t blocks, uint64_t* out);

// The name LOQUAX_KERNEL gives k.
const char* kernel_name(Kernel k);

// Kernel k's letter function; null when it is not built or the processor
// lacks its instructions.
LetterBlocks letter_blocks_of(Kernel k);

// The letter function in use. At start-up it is that of the kernel
// LOQUAX_KERNEL names ("avx2", "sse2" or "scalar"), or else of the best
// kernel the processor runs; a name of no kernel that runs here ends the
// program with status 1.
extern LetterBlocks letter_blocks;

// Makes k's letter function the one in use; false, and nothing changes,
// when k does not run here.
bool use_kernel(Kernel k);

// The word of len letters (1 to 16) at p, lowercased, as packed keys; the
// 16 bytes at p must be readable.
inline packed_word pack_letters_scalar(const char* p, size_t len) {
  // The 16 bytes from kKeep + 16 - len: len bytes of ones, then zeros.
  static constexpr unsigned char kKeep[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  constexpr uint64_t kLower = 0x2020202020202020ull;
  uint64_t keep[2];
  std::memcpy(keep, kKeep + 16 - len, 16);
  packed_word w;
  std::memcpy(&w.lo, p, 8);
  std::memcpy(&w.hi, p + 8, 8);
  w.lo = (w.lo | kLower) & keep[0];
  w.hi = (w.hi | kLower) & keep[1];
  return w;
}

// The same, with one 16-byte load where SSE2 is built (a few per cent of
// the whole run faster than the scalar twin).
inline packed_word pack_letters(const char* p, size_t len) {
#if defined(LOQUAX_SSE2)
  static const char kIota[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(len)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kIota)));
  v = _mm_and_si128(_mm_or_si128(v, _mm_set1_epi8(0x20)), keep);
  packed_word w;
  w.lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  w.hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  return w;
#else
  return pack_letters_scalar(p, len);
#endif
}

}  // namespace loquax
