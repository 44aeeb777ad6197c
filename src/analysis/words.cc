#include "analysis/words.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loquax {

namespace {

constexpr uint32_t kMinLetters = 5;

bool is_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// A word of the text, lowercased, counted in the index.
void count_word(WordIndex& index, std::string_view text, size_t start, size_t len) {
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

// Bit i set where byte i of the 16 at p is an ASCII letter.
unsigned letter_mask(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i folded = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
  return static_cast<unsigned>(_mm_movemask_epi8(letter));
}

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

}  // namespace

int32_t findwords(Store& store, std::string_view text) {
#if defined(__SSE2__)
  if (text.size() > kLineMax) return findwords_bytewise(store.words, text);
  // Sixteen bytes at a time, from a copy that zero bytes follow, so that no
  // read goes past it: the bits of letters mark where words begin and end,
  // and the zero bytes end every word within the last chunk.
  alignas(16) char copy[kLineMax + 33];
  size_t n = text.size();
  std::memcpy(copy, text.data(), n);
  std::memset(copy + n, 0, 32);
  int32_t found = 0;
  size_t start = 0;
  bool inside = false;
  // Words are found first and counted after, so that the loads of their
  // slots overlap instead of waiting one after the other.
  struct Pending {
    uint64_t lo, hi;  // left unset until found: no clearing per call
  } batch[kLineMax / 2 + 1];
  size_t batched = 0;
  for (size_t base = 0; base <= n; base += 16) {
    unsigned m = letter_mask(copy + base);
    for (;;) {
      if (!inside) {
        if (m == 0) break;
        unsigned s = static_cast<unsigned>(__builtin_ctz(m));
        start = base + s;
        inside = true;
        m |= (1u << s) - 1;
      }
      unsigned gaps = ~m & 0xFFFFu;
      if (gaps == 0) break;
      unsigned e = static_cast<unsigned>(__builtin_ctz(gaps));
      size_t len = base + e - start;
      if (len < kMinLetters) {
        // counted, but never ranked: the index need not hold it
      } else if (len <= kPackedMax) {
        packed_word w = pack_at(copy + start, len);
        store.words.prefetch(w);
        batch[batched++] = {w.lo, w.hi};
      } else {
        count_word(store.words, text, start, len);
      }
      ++found;
      inside = false;
      m &= ~((1u << e) - 1);
    }
  }
  for (size_t i = 0; i < batched; ++i) store.words.count_packed({batch[i].lo, batch[i].hi});
  return found;
#else
  return findwords_bytewise(store.words, text);
#endif
}

void bestwords(Store& store) {
  const WordIndex& index = store.words;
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
