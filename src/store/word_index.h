// The word index: every word of the current report period with its count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/counter.h"
#include "store/huge_pages.h"

namespace loquax {

// Words of up to 16 letters are held as their lowercase letters in two
// 64-bit keys (first letter in the lowest byte, zero bytes after the word),
// so that a lookup is two multiplies and two compares; longer words are kept
// as text.
inline constexpr int kPackedMax = 16;

struct packed_word {
  uint64_t lo = 0;  // letters 1 to 8
  uint64_t hi = 0;  // letters 9 to 16
};

// One word longer than kPackedMax letters: its count and where its
// lowercase letters lie in the index's text arena.
struct wordnode {
  uint64_t offset = 0;  // the arena passes 4 GiB in a long period of long words
  int32_t nb = 0;
  uint32_t hash = 0;
  uint32_t len = 0;
};

// One counted word, as the top-word selection sees it.
struct counted_word {
  uint64_t prefix;   // letters 1 to 8 as a big-endian number: alphabetical as integers
  uint64_t prefix2;  // letters 9 to 16 the same way
  int32_t nb;
  uint32_t len;
  size_t index;     // slot of a packed word, or node of a longer one
};

class WordIndex {
 public:
  WordIndex();

  // Adds one occurrence of the packed word w (at least one letter).
  void count_packed(packed_word w) { count_packed(w, slot_of(w)); }

  // The same, the probe starting at slot, which slot_of(w) gave while the
  // table had its present capacity.
  void count_packed(packed_word w, size_t slot) {
    size_t mask = packed_.size() - 1;
    for (size_t i = slot;; i = (i + 1) & mask) {
      Packed& p = packed_[i];
      if (p.word.lo == w.lo && p.word.hi == w.hi) {
        bump(p.nb);
        return;
      }
      if (p.word.lo == 0) return insert_packed(i, w);
    }
  }

  // Adds one occurrence of the packed word w a little later: its slot
  // starts loading now, and the count is made kQueue words on, once it has
  // arrived, or by the next settle(). Every read below settles first.
  void count_soon(packed_word w) {
    Queued& q = queue_[queued_ % kQueue];
    if (queued_ >= kQueue) count_packed(q.word, q.slot);  // before w's slot: it may grow the table
    size_t slot = slot_of(w);
    __builtin_prefetch(&packed_[slot]);
    q = {w, slot};
    ++queued_;
  }
  // Makes the counts count_soon() left pending.
  void settle();

  // Adds nb occurrences of word (lowercase ASCII letters, not empty).
  void count(std::string_view word, int32_t nb = 1);

  // Adds every word of other with its count (other's pending words too);
  // into an empty index, the two trade places instead.
  void add_all(WordIndex& other);
  // Forgets every word, as clear() does, but keeps the table's size: for an
  // index that fills up again at once.
  void clear_keeping_room();

  // Occurrences of word, 0 when it was never counted.
  int32_t nb(std::string_view word);
  // Number of distinct words.
  size_t size() {
    settle();
    return packed_count_ + nodes_.size();
  }

  // Every word of at least min_len letters.
  std::vector<counted_word> words(uint32_t min_len);
  // The letters of a word that words() gave.
  std::string text(const counted_word& w) const;

  // Forgets every word, pending ones too (the counts of the next report
  // start from zero).
  void clear();

  // For tests, before any long word is counted: the text of long words is
  // placed as though offset bytes of it were held already, so that offsets
  // past 4 GiB can be tried without the memory. clear() undoes it.
  void start_arena_at(uint64_t offset) { arena_start_ = offset; }

 private:
  struct Packed {
    packed_word word;
    int32_t nb = 0;
  };
  size_t slot_of(packed_word w) const {
    return ((w.lo * 0x9E3779B97F4A7C15ull) ^ (w.hi * 0xC2B2AE3D27D4EB4Full)) >> shift_;
  }
  void insert_packed(size_t slot, packed_word w, int32_t nb = 1);
  // Moves the packed words into a table of the given number of slots.
  void rehash(size_t slots);
  void add_packed(packed_word w, int32_t nb, size_t slot);
  size_t find_long(std::string_view word, uint32_t hash) const;
  void grow_long();
  std::string_view long_text(const wordnode& n) const {
    return {arena_.data() + (n.offset - arena_start_), n.len};
  }

  // Words whose slots are on their way; queued_ counts them all, the
  // oldest are counted as new ones arrive.
  struct Queued {
    packed_word word;
    size_t slot;
  };
  static constexpr size_t kQueue = 16;
  Queued queue_[kQueue];
  size_t queued_ = 0;

  std::vector<Packed, HugePageAllocator<Packed>> packed_;
  size_t packed_count_ = 0;
  int shift_ = 0;
  std::vector<char> arena_;
  uint64_t arena_start_ = 0;  // the offset of arena_'s first byte
  std::vector<wordnode> nodes_;
  std::vector<uint32_t> slots_;  // index into nodes_ + 1; 0 empty
};

// Packed form of a lowercase word of at most kPackedMax letters.
packed_word pack_word(std::string_view word);

}  // namespace loquax
