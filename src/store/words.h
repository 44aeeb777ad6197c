// The word index: every word of the current report period with its count.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace loquax {

// One counted word: its occurrences and where its lowercase letters lie in
// the index's text arena.
struct wordnode {
  int32_t nb = 0;
  uint32_t hash = 0;
  uint32_t offset = 0;
  uint32_t len = 0;
};

// A hash of lowercase words over one text arena. Lookups take a view and
// allocate only for a new word.
class WordIndex {
 public:
  WordIndex();

  // Adds one occurrence of word (lowercase ASCII letters, not empty).
  void count(std::string_view word);

  // Number of distinct words.
  size_t size() const { return nodes_.size(); }
  const wordnode& node(size_t i) const { return nodes_[i]; }
  std::string_view text(const wordnode& n) const {
    return {arena_.data() + n.offset, n.len};
  }
  // Occurrences of word, 0 when it was never counted.
  int32_t nb(std::string_view word) const;

  // Forgets every word (the counts of the next report start from zero).
  void clear();

 private:
  size_t find_slot(std::string_view word, uint32_t hash) const;
  void grow();

  std::vector<char> arena_;
  std::vector<wordnode> nodes_;
  std::vector<uint32_t> slots_;  // index into nodes_ + 1; 0 empty
};

}  // namespace loquax
