#include "analysis/words.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/letters.h"

namespace loquax {

namespace {

constexpr uint32_t kMinLetters = 5;

// Set bits of x, without the library call that processors lacking a
// population count instruction need.
int bits_set(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// A word of the text, lowercased, counted in the index.
void count_word(WordIndex& index, PaddedView text, size_t start, size_t len) {
  if (len <= kPackedMax) return index.count_packed(pack_letters(text.data() + start, len));
  std::string word(text.substr(start, len));
  for (char& c : word) c = static_cast<char>(c | 0x20);
  index.count(word);
}

// One byte at a time: for texts longer than any log line.
int32_t findwords_bytewise(WordIndex& index, PaddedView text) {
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

// findwords over a text of at most kLineMax bytes. The text becomes a bit
// per byte, set for letters, in 64-bit blocks; words are counted from the
// bits where runs of letters start, and only the runs of five letters or
// more, the words that can rank, are looked at one by one.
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
        index.count_soon(pack_letters(text.data() + start, len));
      } else {
        count_word(index, text, start, len);
      }
    }
    before = m;
  }
  return found;
}

// What a code point is to a word of a UTF-8 page.
enum class Part { separator, letter, mark };

// The part that the code point at text[i] plays, and its length in bytes;
// utf8proc is asked only about bytes past ASCII.
Part part_at(std::string_view text, size_t i, size_t& len) {
  auto c = static_cast<unsigned char>(text[i]);
  len = 1;
  if (c < 0x80) return is_letter(c) ? Part::letter : Part::separator;
  utf8proc_int32_t cp;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (n <= 0) return Part::separator;  // a byte of no character
  len = static_cast<size_t>(n);
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
      return Part::letter;
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
      return Part::mark;
    default:
      return Part::separator;
  }
}

// A word past ASCII, case-folded and composed (so that a letter typed with a
// combining accent and its precomposed form are one), default ignorable
// code points left out, counted in the index.
void count_folded(WordIndex& index, std::string_view word) {
  constexpr utf8proc_option_t kFold = static_cast<utf8proc_option_t>(
      UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(word.data());
  auto len = static_cast<utf8proc_ssize_t>(word.size());
  // Most words fold on the stack; reencoding needs a byte past the code points.
  constexpr utf8proc_ssize_t kRoom = 512;
  utf8proc_int32_t buffer[kRoom];
  utf8proc_ssize_t n = utf8proc_decompose(p, len, buffer, kRoom - 1, kFold);
  if (n >= 0 && n < kRoom) {
    n = utf8proc_reencode(buffer, n, kFold);
    if (n > 0) index.count({reinterpret_cast<const char*>(buffer), static_cast<size_t>(n)});
    return;
  }
  utf8proc_uint8_t* folded = nullptr;
  n = utf8proc_map(p, len, &folded, kFold);
  if (n > 0) index.count({reinterpret_cast<const char*>(folded), static_cast<size_t>(n)});
  std::free(folded);
}

int32_t count_words_unicode(WordIndex& index, PaddedView text) {
  int32_t found = 0;
  size_t i = 0, len = 0;
  while (i < text.size()) {
    if (part_at(text, i, len) != Part::letter) {
      i += len;
      continue;
    }
    size_t start = i;
    uint32_t letters = 0;
    bool ascii = true;
    for (Part part; i < text.size() && (part = part_at(text, i, len)) != Part::separator; i += len) {
      letters += part == Part::letter;
      ascii = ascii && len == 1;
    }
    ++found;
    if (letters < kMinLetters) continue;
    if (ascii) count_word(index, text, start, i - start);
    else count_folded(index, text.substr(start, i - start));
  }
  return found;
}

}  // namespace

int32_t findwords_unicode(WordIndex& index, PaddedView text, bool ascii) {
  if (text.empty()) return 0;
  if (ascii && text.size() <= kLineMax) return count_words(index, text);
  return count_words_unicode(index, text);
}

int32_t findwords(Store& store, PaddedView text) {
  if (text.empty()) return 0;
  if (text.size() > kLineMax) return findwords_bytewise(store.words, text);
  return count_words(store.words, text);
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

}  // namespace loquax
