#include "analysis/words.h"

#include <algorithm>
#include <array>
#include <vector>

namespace loquax {

namespace {

// Place in the alphabet of each byte (a and A are 1), 0 for every byte that
// separates words.
constexpr std::array<uint8_t, 256> kLetters = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 26; ++c) {
    t['a' + c] = static_cast<uint8_t>(c + 1);
    t['A' + c] = static_cast<uint8_t>(c + 1);
  }
  return t;
}();

constexpr uint32_t kMinLetters = 5;

void count_word(WordIndex& index, std::string_view text, size_t end, size_t len, uint64_t key) {
  if (len <= kPackedMax) return index.count_packed(key);
  char word[kLineMax + 1];
  for (size_t i = 0; i < len; ++i) word[i] = static_cast<char>('a' - 1 + kLetters[static_cast<unsigned char>(text[end - len + i])]);
  index.count({word, len});
}

}  // namespace

int32_t findwords(Store& store, std::string_view text) {
  int32_t found = 0;
  size_t len = 0;
  uint64_t key = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t letter = kLetters[static_cast<unsigned char>(text[i])];
    if (letter != 0) {
      key = key << 5 | letter;
      ++len;
    } else if (len > 0) {
      count_word(store.words, text, i, len, key);
      ++found;
      len = 0;
      key = 0;
    }
  }
  if (len > 0) {
    count_word(store.words, text, text.size(), len, key);
    ++found;
  }
  return found;
}

void bestwords(Store& store) {
  const WordIndex& index = store.words;
  std::vector<counted_word> order = index.words(kMinLetters);
  // A walk of the letter tree meets the words in alphabetical order, each
  // before its own extensions: the order of their packed first twelve
  // letters, then of the whole texts for the few longer words that share
  // them.
  std::sort(order.begin(), order.end(), [&index](const counted_word& a, const counted_word& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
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
