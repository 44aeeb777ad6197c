/*
 * Builds a 64-bit mask per 64-byte block, one bit per byte that is an ASCII letter, with a scalar,
 * an SSE2 or an AVX2 loop. A function pointer holds the loop in use: it is filled during static
 * initialization, from the environment or by taking the widest loop that runs here, and can be
 * switched later. Every choice goes through the same lookup, whose null result means the loop
 * cannot run.
 */
#include "analysis/letters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace loquax {

namespace {

void letter_blocks_scalar(const char* p, size_t blocks, uint64_t* out) {
  for (size_t b = 0; b < blocks; ++b, p += 64) {
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= uint64_t{is_letter(static_cast<unsigned char>(p[i]))} << i;
    out[b] = bits;
  }
}

#if defined(LOQUAX_SSE2)

// Bit i set where byte i of the 16 at p is an ASCII letter.
unsigned letter_mask(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Setting 0x20 folds case, and the subtraction wraps, so letters land on 0 to 25: 'Q' (0x51)
  // gives 16, '@' (0x40) gives 255. SSE2 has no unsigned byte comparison, hence the minimum with
  // 25, which leaves only values up to 25 unchanged.
  __m128i folded = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
  return static_cast<unsigned>(_mm_movemask_epi8(letter));
}

void letter_blocks_sse2(const char* p, size_t blocks, uint64_t* out) {
  for (size_t b = 0; b < blocks; ++b, p += 64) {
    out[b] = uint64_t{letter_mask(p)} | uint64_t{letter_mask(p + 16)} << 16 |
             uint64_t{letter_mask(p + 32)} << 32 | uint64_t{letter_mask(p + 48)} << 48;
  }
}

// The same, 32 bytes at a time.
__attribute__((target("avx2"))) void letter_blocks_avx2(const char* p, size_t blocks, uint64_t* out) {
  const __m256i lower = _mm256_set1_epi8(0x20), a = _mm256_set1_epi8('a'), last = _mm256_set1_epi8(25);
  for (size_t b = 0; b < blocks; ++b, p += 64) {
    uint64_t bits = 0;
    for (int half = 0; half < 2; ++half) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      __m256i folded = _mm256_sub_epi8(_mm256_or_si256(v, lower), a);
      __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(folded, last), folded);
      // Without the cast to 32 unsigned bits, a letter at byte 31 would make the mask negative and
      // its sign would spread into the upper half.
      bits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(letter))} << (32 * half);
    }
    out[b] = bits;
  }
}

#endif

Kernel best_kernel() {
  if (letter_blocks_of(Kernel::avx2) != nullptr) return Kernel::avx2;
  if (letter_blocks_of(Kernel::sse2) != nullptr) return Kernel::sse2;
  return Kernel::scalar;
}

// The letter function of the kernel LOQUAX_KERNEL names, or of the best.
LetterBlocks chosen_at_start() {
  const char* name = std::getenv("LOQUAX_KERNEL");
  if (name == nullptr || *name == '\0') return letter_blocks_of(best_kernel());
  std::string running;
  for (Kernel k : kKernels) {
    if (letter_blocks_of(k) == nullptr) continue;
    if (std::strcmp(name, kernel_name(k)) == 0) return letter_blocks_of(k);
    running = kernel_name(k) + (running.empty() ? "" : ", " + running);  // the best first
  }
  std::fprintf(stderr, "LOQUAX_KERNEL=%s: the kernels that run here are %s\n", name, running.c_str());
  std::exit(1);
}

}  // namespace

const char* kernel_name(Kernel k) {
  switch (k) {
    case Kernel::avx2: return "avx2";
    case Kernel::sse2: return "sse2";
    case Kernel::scalar: break;
  }
  return "scalar";
}

LetterBlocks letter_blocks_of(Kernel k) {
  switch (k) {
#if defined(LOQUAX_SSE2)
    case Kernel::avx2:
      // The initializer of letter_blocks gets here before main, perhaps before the processor data
      // is otherwise set up.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") ? letter_blocks_avx2 : nullptr;
    case Kernel::sse2: return letter_blocks_sse2;
#else
    case Kernel::avx2: case Kernel::sse2: return nullptr;
#endif
    case Kernel::scalar: break;
  }
  return letter_blocks_scalar;
}

// Set by dynamic initialization, so it is still null for any initializer that runs earlier.
LetterBlocks letter_blocks = chosen_at_start();

bool use_kernel(Kernel k) {
  LetterBlocks f = letter_blocks_of(k);
  if (f == nullptr) return false;
  letter_blocks = f;
  return true;
}

}  // namespace loquax
