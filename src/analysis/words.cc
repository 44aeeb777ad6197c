#include "analysis/words.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/letters.h"
#include "analysis/word_break.h"
#include "base/hash.h"
#include "store/byte_bits.h"

namespace loquax {

namespace {

constexpr uint32_t kMinLetters = 5;
// A word that the dictionaries of the scripts without spaces find ranks
// from two characters: each is a syllable, most words are two of them, and
// what is shorter is a particle (の, 的, ก็).
constexpr uint32_t kMinDictionaryLetters = 2;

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

// The end of the run of set bits that starts at start: the first clear bit
// (the block of no bits after the last ends every run).
size_t run_end(const uint64_t* bits, size_t start) {
  size_t end = start;
  for (;;) {
    uint64_t gaps = ~bits[end / 64] >> (end % 64);
    if (gaps != 0) return end + static_cast<size_t>(__builtin_ctzll(gaps));
    end += 64 - end % 64;
  }
}

// Whether a bit from start to end - 1 is set.
bool any_bit(const uint64_t* bits, size_t start, size_t end) {
  for (size_t at = start; at < end; at += 64 - at % 64) {
    uint64_t block = bits[at / 64] >> (at % 64);
    size_t left = end - at;
    if (left < 64 && (block & ((uint64_t{1} << left) - 1)) != 0) return true;
    if (left >= 64 && block != 0) return true;
  }
  return false;
}

// What a code point is to a word of a UTF-8 page.
enum class Part { separator, letter, mark };

Part part_of(utf8proc_int32_t cp) {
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

// The part that the code point at text[i] plays, the code point and its
// length in bytes; utf8proc is asked only about bytes past ASCII.
Part part_at(std::string_view text, size_t i, size_t& len, utf8proc_int32_t& cp) {
  auto c = static_cast<unsigned char>(text[i]);
  len = 1;
  cp = c;
  if (c < 0x80) return is_letter(c) ? Part::letter : Part::separator;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (n <= 0) return Part::separator;  // a byte of no character
  len = static_cast<size_t>(n);
  return part_of(cp);
}

Part part_at(std::string_view text, size_t i, size_t& len) {
  utf8proc_int32_t cp;
  return part_at(text, i, len, cp);
}

// The letters of the word from start to end (its marks not counted).
uint32_t letters_of(std::string_view text, size_t start, size_t end) {
  uint32_t letters = 0;
  for (size_t i = start, len = 0; i < end; i += len) letters += part_at(text, i, len) == Part::letter;
  return letters;
}

// A word past ASCII, case-folded and composed (so that a letter typed with a
// combining accent and its precomposed form are one), default ignorable
// code points left out; in out when it is not word itself.
std::string_view fold(std::string_view word, std::string& out) {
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
    out.assign(reinterpret_cast<const char*>(buffer), n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }
  utf8proc_uint8_t* folded = nullptr;
  n = utf8proc_map(p, len, &folded, kFold);
  out.assign(reinterpret_cast<const char*>(folded), n > 0 ? static_cast<size_t>(n) : 0);
  std::free(folded);
  return out;
}

// The folded forms of the words past ASCII met last, by the hash of their
// bytes: the same words come again and again, and a look here costs far
// less than folding.
class FoldCache {
 public:
  // The folded form of word, whose hash is hash.
  std::string_view folded(std::string_view word, uint64_t hash) {
    Entry& e = entries_[hash % kEntries];
    if (e.hash == hash && std::string_view(e.word, e.word_len) == word) return {e.folded, e.folded_len};
    std::string_view f = fold(word, buffer_);
    if (word.size() <= kBytes && f.size() <= kBytes) {
      e.hash = hash;
      e.word_len = static_cast<uint8_t>(word.size());
      e.folded_len = static_cast<uint8_t>(f.size());
      std::memcpy(e.word, word.data(), word.size());
      std::memcpy(e.folded, f.data(), f.size());
    }
    return f;
  }

 private:
  static constexpr size_t kEntries = 1024;
  static constexpr size_t kBytes = 46;
  struct Entry {
    uint64_t hash = 0;
    uint8_t word_len = 0, folded_len = 0;
    char word[kBytes];
    char folded[kBytes];
  };
  Entry entries_[kEntries];
  std::string buffer_;
};

void count_folded(WordIndex& index, std::string_view word) {
  thread_local FoldCache cache;
  std::string_view folded = cache.folded(word, hash_bytes(word));
  if (!folded.empty()) index.count(folded);
}

// Sets the bits of `words` for the bytes of text's code points past ASCII
// that belong to a word: letters, and marks that follow a byte of a word.
// `high` holds the bits of the bytes past ASCII; only they ask utf8proc.
void add_letters_past_ascii(std::string_view text, const uint64_t* high, size_t blocks, uint64_t* words) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  size_t next = 0;  // the end of the code point decoded last
  for (size_t b = 0; b < blocks; ++b) {
    for (uint64_t h = high[b]; h != 0; h &= h - 1) {
      size_t i = 64 * b + static_cast<size_t>(__builtin_ctzll(h));
      if (i < next) continue;  // a byte of that code point
      utf8proc_int32_t cp;
      utf8proc_ssize_t n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
      size_t len = n > 0 ? static_cast<size_t>(n) : 1;
      next = i + len;
      Part part = n > 0 ? part_of(cp) : Part::separator;
      bool after_word = i > 0 && (words[(i - 1) / 64] >> ((i - 1) % 64) & 1) != 0;
      if (part == Part::letter || (part == Part::mark && after_word)) {
        for (size_t k = i; k < next; ++k) words[k / 64] |= uint64_t{1} << (k % 64);
      }
    }
  }
}

constexpr size_t kMaxBlocks = kLineMax / 64 + 1;

// Counts the words of a text of at most kLineMax bytes whose bytes are the
// set bits of `words` (blocks of 64, one more block of none after them):
// the bits where runs start give the count, and only the runs of five
// bytes or more, the words that can rank, are looked at one by one. With
// kPastAscii, `high` marks the bytes past ASCII, and a word that holds some
// ranks by its letters and is folded by utf8proc.
template <bool kPastAscii>
int32_t count_runs(WordIndex& index, PaddedView text, const uint64_t* words, size_t blocks, const uint64_t* high) {
  int32_t found = 0;
  uint64_t before = 0;  // the bits of the previous block
  for (size_t b = 0; b < blocks; ++b) {
    uint64_t m = words[b];
    uint64_t next = words[b + 1];
    uint64_t starts = m & ~(m << 1 | before >> 63);
    found += bits_set(starts);
    static_assert(kMinLetters == 5);  // bit i: bytes i to i + 4 in the word, the runs that can rank
    uint64_t five = m & (m >> 1 | next << 63) & (m >> 2 | next << 62) & (m >> 3 | next << 61) &
                    (m >> 4 | next << 60);
    for (uint64_t ranked = starts & five; ranked != 0; ranked &= ranked - 1) {
      size_t start = 64 * b + static_cast<size_t>(__builtin_ctzll(ranked));
      size_t end = run_end(words, start);
      size_t len = end - start;
      if (kPastAscii && any_bit(high, start, end)) {
        if (letters_of(text, start, end) >= kMinLetters) count_folded(index, text.substr(start, len));
      } else if (len <= kPackedMax) {
        index.count_soon(pack_letters(text.data() + start, len));
      } else {
        count_word(index, text, start, len);
      }
    }
    before = m;
  }
  return found;
}

// The letter bits of a text of at most kLineMax bytes in blocks + 1 blocks,
// the bytes behind the text cleared.
size_t letter_bits(PaddedView text, uint64_t* letters) {
  size_t n = text.size();
  size_t blocks = n / 64 + 1;  // the last holds the end of the text
  letter_blocks(text.data(), blocks, letters);
  letters[blocks - 1] &= (uint64_t{1} << (n % 64)) - 1;
  letters[blocks] = 0;
  return blocks;
}

// findwords over a text of at most kLineMax bytes, its letters found 64
// bytes at a time.
int32_t count_words(WordIndex& index, PaddedView text) {
  uint64_t letters[kMaxBlocks + 1];
  size_t blocks = letter_bits(text, letters);
  return count_runs<false>(index, text, letters, blocks, nullptr);
}

// findwords_unicode over a text of at most kLineMax bytes: the ASCII
// letters 64 bytes at a time, as count_words() finds them, and the code
// points past ASCII one by one.
int32_t count_words_past_ascii(WordIndex& index, PaddedView text) {
  uint64_t words[kMaxBlocks + 1], high[kMaxBlocks + 1];
  size_t blocks = letter_bits(text, words);
  for (size_t b = 0; b < blocks; ++b) high[b] = high_bits64(text.data() + 64 * b);
  high[blocks - 1] &= (uint64_t{1} << (text.size() % 64)) - 1;
  high[blocks] = 0;
  add_letters_past_ascii(text, high, blocks, words);
  return count_runs<true>(index, text, words, blocks, high);
}

}  // namespace

int32_t findwords_unicode_scalar(WordIndex& index, PaddedView text) {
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

namespace {

// Whether text holds a letter of the scripts that a dictionary breaks; only
// the code points of three bytes or more are decoded.
bool holds_dictionary_letter(PaddedView text) {
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    utf8proc_int32_t cp;
    auto lead = static_cast<unsigned char>(text[i]), next = static_cast<unsigned char>(text[i + 1]);
    // Below 0xE0 no such letter starts, nor among the marks of U+2000 to
    // U+2E7F (dashes, quotes) and the emoji of U+1F000 to U+1FFFF.
    if (lead < 0xE0 || (lead == 0xE2 && next < 0xBA) || (lead == 0xF0 && next == 0x9F)) {
      len = 1;
    } else if (part_at(text, i, len, cp) == Part::letter && dictionary_script(cp)) {
      return true;
    }
  }
  return false;
}

// Counts the words that the dictionaries find in a run of their scripts.
int32_t count_dictionary_run(WordIndex& index, std::string_view run) {
  thread_local std::vector<RunWord> found;
  dictionary_words(run, found);
  static_assert(kMinDictionaryLetters == 2);
  for (const RunWord& w : found) {
    // Every letter of these scripts takes three bytes or four.
    if (w.len >= 6 && letters_of(run, w.start, w.start + w.len) >= kMinDictionaryLetters) {
      count_folded(index, run.substr(w.start, w.len));
    }
  }
  return static_cast<int32_t>(found.size());
}

}  // namespace

int32_t findwords_segmented(WordIndex& index, PaddedView text, bool ascii) {
  if (ascii || !holds_dictionary_letter(text)) return findwords_unicode(index, text, ascii);
  int32_t found = 0;
  size_t i = 0, len = 0;
  utf8proc_int32_t cp;
  while (i < text.size()) {
    if (part_at(text, i, len, cp) != Part::letter) {
      i += len;
      continue;
    }
    size_t start = i;
    Part part;
    if (dictionary_script(cp)) {
      // The marks that follow a letter are its own, whatever their script.
      for (i += len; i < text.size() && (part = part_at(text, i, len, cp)) != Part::separator &&
                     (part == Part::mark || dictionary_script(cp));
           i += len) {
      }
      found += count_dictionary_run(index, text.substr(start, i - start));
      continue;
    }
    uint32_t letters = 0;
    bool only_ascii = true;
    for (; i < text.size() && (part = part_at(text, i, len, cp)) != Part::separator &&
           !(part == Part::letter && dictionary_script(cp));
         i += len) {
      letters += part == Part::letter;
      only_ascii = only_ascii && len == 1;
    }
    ++found;
    if (letters < kMinLetters) continue;
    if (only_ascii) count_word(index, text, start, i - start);
    else count_folded(index, text.substr(start, i - start));
  }
  return found;
}

int32_t findwords_unicode(WordIndex& index, PaddedView text, bool ascii) {
  if (text.empty()) return 0;
  // A line that was not UTF-8 may have grown past kLineMax in UTF-8.
  if (text.size() > kLineMax) return findwords_unicode_scalar(index, text);
  return ascii ? count_words(index, text) : count_words_past_ascii(index, text);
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
