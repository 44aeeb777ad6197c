#include "analysis/words.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace loquax {

namespace {

constexpr uint32_t kMinLetters = 5;

bool is_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// A word of the text, lowercased, counted in the index.
void count_word(WordIndex& index, std::string_view text, size_t start, size_t len) {
  if (len > kLineMax) {  // only from a text longer than any log line
    std::string word(text.substr(start, len));
    for (char& c : word) c = static_cast<char>(c | 0x20);
    return index.count(word);
  }
  char word[kLineMax + 1];
  for (size_t i = 0; i < len; ++i) word[i] = static_cast<char>(text[start + i] | 0x20);
  if (len > kPackedMax) return index.count({word, len});
  std::memset(word + len, 0, kPackedMax - len);
  packed_word w;
  std::memcpy(&w.lo, word, 8);
  std::memcpy(&w.hi, word + 8, 8);
  index.count_packed(w);
}

#if defined(__SSE2__)

// Set bits of x, without the library call that processors lacking a
// population count instruction need.
int bits_set(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Bit i set where byte i of the 16 at p is an ASCII letter.
unsigned letter_mask(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i folded = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
  return static_cast<unsigned>(_mm_movemask_epi8(letter));
}

// The letter bits of blocks of 64 bytes at p, one 64-bit word a block.
void letter_blocks_sse2(const char* p, size_t blocks, uint64_t* out) {
  for (size_t b = 0; b < blocks; ++b, p += 64) {
    out[b] = uint64_t{letter_mask(p)} | uint64_t{letter_mask(p + 16)} << 16 |
             uint64_t{letter_mask(p + 32)} << 32 | uint64_t{letter_mask(p + 48)} << 48;
  }
}

// The same, 32 bytes at a time, for processors that have AVX2.
__attribute__((target("avx2"))) void letter_blocks_avx2(const char* p, size_t blocks, uint64_t* out) {
  const __m256i lower = _mm256_set1_epi8(0x20), a = _mm256_set1_epi8('a'), last = _mm256_set1_epi8(25);
  for (size_t b = 0; b < blocks; ++b, p += 64) {
    uint64_t bits = 0;
    for (int half = 0; half < 2; ++half) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      __m256i folded = _mm256_sub_epi8(_mm256_or_si256(v, lower), a);
      __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(folded, last), folded);
      bits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(letter))} << (32 * half);
    }
    out[b] = bits;
  }
}

using LetterBlocks = void (*)(const char*, size_t, uint64_t*);

LetterBlocks pick_letter_blocks() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? letter_blocks_avx2 : letter_blocks_sse2;
}

const LetterBlocks letter_blocks = pick_letter_blocks();

// The word of len letters (at most 16) at p, lowercased, as packed keys; the
// 16 bytes at p must be readable.
packed_word pack_at(const char* p, size_t len) {
  static const char kIota[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(len)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kIota)));
  v = _mm_and_si128(_mm_or_si128(v, _mm_set1_epi8(0x20)), keep);
  packed_word w;
  w.lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  w.hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  return w;
}

#endif

// One byte at a time: for texts longer than any log line, and where the
// processor offers no vector instructions.
int32_t findwords_bytewise(WordIndex& index, std::string_view text) {
  int32_t found = 0;
  size_t start = 0;
  bool inside = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    bool letter = i < text.size() && is_letter(static_cast<unsigned char>(text[i]));
    if (letter && !inside) {
      start = i;
      inside = true;
    } else if (!letter && inside) {
      if (i - start >= kMinLetters) count_word(index, text, start, i - start);
      ++found;
      inside = false;
    }
  }
  return found;
}


#if defined(__SSE2__)

// findwords over a text of at most kLineMax bytes. The text
// becomes a bit per byte, set for letters, in 64-bit blocks; words are
// counted from the bits where runs of letters start, and only the runs of
// five letters or more, the words that can rank, are looked at one by one.
int32_t count_words(WordIndex& index, PaddedView text) {
  constexpr size_t kMaxBlocks = kLineMax / 64 + 1;
  size_t n = text.size();
  size_t blocks = n / 64 + 1;  // the last holds the end of the text
  uint64_t letters[kMaxBlocks + 1];
  letter_blocks(text.data(), blocks, letters);
  letters[blocks - 1] &= (uint64_t{1} << (n % 64)) - 1;  // the bytes behind the text are not its own
  letters[blocks] = 0;
  int32_t found = 0;
  uint64_t before = 0;  // the letters of the previous block
  for (size_t b = 0; b < blocks; ++b) {
    uint64_t m = letters[b];
    uint64_t next = letters[b + 1];
    uint64_t starts = m & ~(m << 1 | before >> 63);
    found += bits_set(starts);
    static_assert(kMinLetters == 5);  // bit i: letters at i to i + 4, the runs that can rank
    uint64_t five = m & (m >> 1 | next << 63) & (m >> 2 | next << 62) & (m >> 3 | next << 61) &
                    (m >> 4 | next << 60);
    for (uint64_t ranked = starts & five; ranked != 0; ranked &= ranked - 1) {
      size_t start = 64 * b + static_cast<size_t>(__builtin_ctzll(ranked));
      size_t end = start;
      for (;;) {  // the block of no letters after the last ends every run
        uint64_t gaps = ~letters[end / 64] >> (end % 64);
        if (gaps != 0) {
          end += static_cast<size_t>(__builtin_ctzll(gaps));
          break;
        }
        end += 64 - end % 64;
      }
      size_t len = end - start;
      if (len <= kPackedMax) {
        index.count_soon(pack_at(text.data() + start, len));
      } else {
        count_word(index, text, start, len);
      }
    }
    before = m;
  }
  return found;
}

#endif

}  // namespace

int32_t findwords(Store& store, PaddedView text) {
#if defined(__SSE2__)
  if (text.empty()) return 0;
  if (text.size() > kLineMax) return findwords_bytewise(store.words, text);
  return count_words(store.words, text);
#else
  return findwords_bytewise(store.words, text);
#endif
}

void bestwords(Store& store) {
  WordIndex& index = store.words;
  std::vector<counted_word> order = index.words(kMinLetters);
  // A walk of the letter tree meets the words in alphabetical order, each
  // before its own extensions: the order of their first sixteen letters as
  // integers, then of the whole texts for the few longer words that share
  // them.
  std::sort(order.begin(), order.end(), [&index](const counted_word& a, const counted_word& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.prefix2 != b.prefix2) return a.prefix2 < b.prefix2;
    if (a.len <= kPackedMax || b.len <= kPackedMax) return a.len < b.len;
    return index.text(a) < index.text(b);
  });
  topword* top = store.topwords;
  for (const counted_word& w : order) {
    if (w.nb <= top[kTopWords - 1].nb) continue;
    int p = 0;
    while (top[p].nb > w.nb) ++p;
    for (int k = kTopWords - 1; k > p; --k) top[k] = top[k - 1];
    top[p].nb = w.nb;
    top[p].word.assign(index.text(w));
  }
}

void freewords(Store& store) { store.words.clear(); }

}  // namespace loquax
