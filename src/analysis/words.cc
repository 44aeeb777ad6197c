#include "analysis/words.h"

#include <algorithm>
#include <array>
#include <vector>

namespace loquax {

namespace {

// Lowercase letter of each byte, 0 for every byte that separates words.
constexpr std::array<char, 256> kLetters = [] {
  std::array<char, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<char>(c - 'A' + 'a');
  return t;
}();

constexpr int kMinLetters = 5;

}  // namespace

int32_t findwords(Store& store, std::string_view text) {
  char word[kLineMax + 1];
  int32_t found = 0;
  size_t len = 0;
  for (unsigned char c : text) {
    char letter = kLetters[c];
    if (letter != 0) {
      word[len++] = letter;
    } else if (len > 0) {
      store.words.count({word, len});
      ++found;
      len = 0;
    }
  }
  if (len > 0) {
    store.words.count({word, len});
    ++found;
  }
  return found;
}

void bestwords(Store& store) {
  const WordIndex& index = store.words;
  std::vector<uint32_t> order;
  for (size_t i = 0; i < index.size(); ++i) {
    if (index.node(i).len >= kMinLetters) order.push_back(static_cast<uint32_t>(i));
  }
  // A walk of the letter tree meets the words in alphabetical order, each
  // before its own extensions: plain byte order of the lowercase texts.
  std::sort(order.begin(), order.end(), [&index](uint32_t a, uint32_t b) {
    return index.text(index.node(a)) < index.text(index.node(b));
  });
  topword* top = store.topwords;
  for (uint32_t i : order) {
    const wordnode& n = index.node(i);
    if (n.nb <= top[kTopWords - 1].nb) continue;
    int p = 0;
    while (top[p].nb > n.nb) ++p;
    for (int k = kTopWords - 1; k > p; --k) top[k] = top[k - 1];
    top[p].nb = n.nb;
    top[p].word.assign(index.text(n));
  }
}

void freewords(Store& store) { store.words.clear(); }

}  // namespace loquax
