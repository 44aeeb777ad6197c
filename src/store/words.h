// The word index: every word of the current report period with its count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/counter.h"

namespace loquax {

// Words of up to 12 letters are held as their letters packed five bits
// each (a = 1 ... z = 26, first letter highest), so that a lookup is one
// multiply and one compare; longer words are kept as text.
inline constexpr int kPackedMax = 12;

// One word longer than kPackedMax letters: its count and where its
// lowercase letters lie in the index's text arena.
struct wordnode {
  int32_t nb = 0;
  uint32_t hash = 0;
  uint32_t offset = 0;
  uint32_t len = 0;
};

// One counted word, as the top-word selection sees it.
struct counted_word {
  uint64_t prefix;  // the first 12 letters packed and left-aligned: alphabetical as integers
  int32_t nb;
  uint32_t len;
  uint32_t index;   // slot of a packed word, or node of a longer one
};

class WordIndex {
 public:
  WordIndex();

  // Adds one occurrence of the packed word key (not 0).
  void count_packed(uint64_t key) {
    size_t mask = packed_.size() - 1;
    for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> shift_;; i = (i + 1) & mask) {
      if (packed_[i].key == key) {
        bump(packed_[i].nb);
        return;
      }
      if (packed_[i].key == 0) return insert_packed(i, key);
    }
  }

  // Adds one occurrence of word (lowercase ASCII letters, not empty).
  void count(std::string_view word);

  // Occurrences of word, 0 when it was never counted.
  int32_t nb(std::string_view word) const;
  // Number of distinct words.
  size_t size() const { return packed_count_ + nodes_.size(); }

  // Every word of at least min_len letters.
  std::vector<counted_word> words(uint32_t min_len) const;
  // The letters of a word that words() gave.
  std::string text(const counted_word& w) const;

  // Forgets every word (the counts of the next report start from zero).
  void clear();

 private:
  struct Packed {
    uint64_t key = 0;
    int32_t nb = 0;
  };
  void insert_packed(size_t slot, uint64_t key);
  size_t find_long(std::string_view word, uint32_t hash) const;
  void grow_long();
  std::string_view long_text(const wordnode& n) const { return {arena_.data() + n.offset, n.len}; }

  std::vector<Packed> packed_;
  size_t packed_count_ = 0;
  int shift_ = 0;
  std::vector<char> arena_;
  std::vector<wordnode> nodes_;
  std::vector<uint32_t> slots_;  // index into nodes_ + 1; 0 empty
};

// Packed key of a lowercase word of at most kPackedMax letters.
uint64_t pack_word(std::string_view word);

}  // namespace loquax
