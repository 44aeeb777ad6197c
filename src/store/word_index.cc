/*
 * Counts words in two hash tables: those of up to 16 letters lie in packed_ as integer keys,
 * longer ones in nodes_ with their text in arena_, found through slots_. Short words may wait in
 * queue_, so nb(), words() and add_all() call settle() before they look. A probe steps on until it
 * meets the word or a free slot, so both tables must grow before they are full.
 */
#include "store/word_index.h"

#include <algorithm>
#include <bit>
#include <new>

#include "base/hash.h"
#include "store/fatal.h"

namespace loquax {

namespace {

constexpr size_t kFirstSlots = 1024;

// The highest nonzero byte gives the length: in "cat" the t lies in byte 2, so bit_width is 23 and
// (23 + 7) / 8 is 3.
uint32_t packed_length(packed_word w) {
  return static_cast<uint32_t>(w.hi != 0 ? 8 + (std::bit_width(w.hi) + 7) / 8 : (std::bit_width(w.lo) + 7) / 8);
}

// Letters in alphabetical order as an integer: the first letter highest.
uint64_t big_endian(uint64_t letters) { return __builtin_bswap64(letters); }

}  // namespace

// Letters past the sixteenth are dropped, which words() relies on for the sort prefixes of longer
// words. "cat" becomes 0x746163.
packed_word pack_word(std::string_view word) {
  packed_word w;
  for (size_t i = 0; i < word.size() && i < kPackedMax; ++i) {
    uint64_t c = static_cast<unsigned char>(word[i]);
    if (i < 8) w.lo |= c << (8 * i);
    else w.hi |= c << (8 * (i - 8));
  }
  return w;
}

WordIndex::WordIndex() { clear(); }

void WordIndex::clear() {
  packed_.assign(kFirstSlots, Packed{});
  packed_count_ = 0;
  queued_ = 0;
  // slot_of() keeps the top bits of a 64-bit mix: 1024 slots give a shift of 54, which leaves 10
  // bits, slots 0 to 1023.
  shift_ = 64 - std::countr_zero(kFirstSlots);
  arena_.clear();
  arena_start_ = 0;
  nodes_.clear();
  slots_.assign(kFirstSlots, 0);
}

void WordIndex::insert_packed(size_t slot, packed_word w, int32_t nb) {
  packed_[slot] = {w, nb};
  // The table doubles at three quarters full, with the 768th word in 1024 slots. The word is
  // stored first so that rehash() carries it over.
  if (++packed_count_ * 4 < packed_.size() * 3) return;
  rehash(packed_.size() * 2);
}

void WordIndex::rehash(size_t slots) {
  try {
    std::vector<Packed, HugePageAllocator<Packed>> bigger(slots);
    shift_ = 64 - std::countr_zero(slots);
    size_t mask = bigger.size() - 1;
    for (const Packed& p : packed_) {
      if (p.word.lo == 0) continue;
      size_t i = slot_of(p.word);
      while (bigger[i].word.lo != 0) i = (i + 1) & mask;
      bigger[i] = p;
    }
    packed_.swap(bigger);
    // A slot queued under the old shift_ would start the probe in the wrong place, where a free
    // slot could make count_packed() insert the word twice.
    for (Queued& q : queue_) q.slot = slot_of(q.word);  // stale or unused: either way harmless
  } catch (const std::bad_alloc&) {
    fatal_no_memory("findwords(): malloc failure\n");
  }
}

// Returns the word's slot, or the free one where it belongs, so that count() can fill it without a
// second probe.
size_t WordIndex::find_long(std::string_view word, uint32_t hash) const {
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t s = slots_[i];
    if (s == 0) return i;
    const wordnode& n = nodes_[s - 1];
    if (n.hash == hash && long_text(n) == word) return i;
  }
}

void WordIndex::count(std::string_view word, int32_t nb) {
  if (word.size() <= kPackedMax) {
    packed_word w = pack_word(word);
    return add_packed(w, nb, slot_of(w));
  }
  auto hash = static_cast<uint32_t>(hash_bytes(word));
  size_t i = find_long(word, hash);
  if (slots_[i] != 0) {
    add(nodes_[slots_[i] - 1].nb, nb);
    return;
  }
  try {
    wordnode n;
    n.nb = nb;
    n.hash = hash;
    n.offset = arena_start_ + arena_.size();
    n.len = static_cast<uint32_t>(word.size());
    arena_.insert(arena_.end(), word.begin(), word.end());
    nodes_.push_back(n);
    slots_[i] = static_cast<uint32_t>(nodes_.size());
    if (nodes_.size() * 2 > slots_.size()) grow_long();
  } catch (const std::bad_alloc&) {
    fatal_no_memory("findwords(): malloc failure\n");
  }
}

void WordIndex::grow_long() {
  std::vector<uint32_t> bigger(slots_.size() * 2, 0);
  size_t mask = bigger.size() - 1;
  for (size_t k = 0; k < nodes_.size(); ++k) {
    size_t i = nodes_[k].hash & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = static_cast<uint32_t>(k + 1);
  }
  slots_.swap(bigger);
}

void WordIndex::clear_keeping_room() {
  std::fill(packed_.begin(), packed_.end(), Packed{});
  packed_count_ = 0;
  queued_ = 0;
  arena_.clear();
  arena_start_ = 0;
  nodes_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

void WordIndex::add_packed(packed_word w, int32_t nb, size_t slot) {
  size_t mask = packed_.size() - 1;
  for (size_t i = slot;; i = (i + 1) & mask) {
    Packed& p = packed_[i];
    if (p.word.lo == w.lo && p.word.hi == w.hi) return add(p.nb, nb);
    if (p.word.lo == 0) return insert_packed(i, w, nb);
  }
}

void WordIndex::add_all(WordIndex& other) {
  other.settle();
  settle();
  if (packed_count_ == 0 && nodes_.empty()) {
    // After the trade other is empty; when words are added one by one below, it keeps its own.
    std::swap(*this, other);
    return;
  }
  // The other's words come in the order of their slots, which are this
  // table's too: into a smaller table they would pile up on a few runs of
  // slots, so this one first grows to hold them all.
  size_t slots = packed_.size();
  while ((packed_count_ + other.packed_count_) * 4 >= slots * 3 || slots < other.packed_.size()) slots *= 2;
  // The bound holds even if the two share no word: 500 and 400 words in 1024 slots give 3600
  // against 3072, so 2048 are taken and insert_packed() never makes the slots in at stale.
  if (slots != packed_.size()) rehash(slots);
  // Nothing grows the table now: a word's slot starts loading kAhead words
  // before the word is added.
  constexpr size_t kAhead = 8;
  const Packed* coming[kAhead];
  size_t at[kAhead];
  size_t n = 0;
  for (const Packed& p : other.packed_) {
    if (p.word.lo == 0) continue;
    size_t slot = slot_of(p.word);
    __builtin_prefetch(&packed_[slot]);
    size_t k = n++ % kAhead;
    if (n > kAhead) add_packed(coming[k]->word, coming[k]->nb, at[k]);
    coming[k] = &p;
    at[k] = slot;
  }
  // The last words, at most eight, still wait here: after 9 words those numbered 1 to 8, after 3
  // words 0 to 2.
  for (size_t i = n > kAhead ? n - kAhead : 0; i < n; ++i) add_packed(coming[i % kAhead]->word, coming[i % kAhead]->nb, at[i % kAhead]);
  for (const wordnode& w : other.nodes_) count(other.long_text(w), w.nb);
}

void WordIndex::settle() {
  // Older entries were counted by count_soon(): with queued_ at 20, only 4 to 19 are left. Each
  // slot is read just before use, as count_packed() may rehash.
  for (size_t i = queued_ > kQueue ? queued_ - kQueue : 0; i < queued_; ++i) {
    const Queued& q = queue_[i % kQueue];
    count_packed(q.word, q.slot);
  }
  queued_ = 0;
}

int32_t WordIndex::nb(std::string_view word) {
  settle();
  // An empty word packs to the zero key that marks a free slot, so it is answered before any
  // probe.
  if (word.empty()) return 0;
  if (word.size() <= kPackedMax) {
    packed_word w = pack_word(word);
    size_t mask = packed_.size() - 1;
    for (size_t i = slot_of(w);; i = (i + 1) & mask) {
      if (packed_[i].word.lo == w.lo && packed_[i].word.hi == w.hi) return packed_[i].nb;
      if (packed_[i].word.lo == 0) return 0;
    }
  }
  uint32_t s = slots_[find_long(word, static_cast<uint32_t>(hash_bytes(word)))];
  return s == 0 ? 0 : nodes_[s - 1].nb;
}

// The index given with each word is a slot or node number, so text() must be called before the
// tables grow or are cleared.
std::vector<counted_word> WordIndex::words(uint32_t min_len) {
  settle();
  std::vector<counted_word> out;
  for (size_t i = 0; i < packed_.size(); ++i) {
    const Packed& p = packed_[i];
    if (p.word.lo == 0) continue;
    uint32_t len = packed_length(p.word);
    if (len < min_len) continue;
    out.push_back({big_endian(p.word.lo), big_endian(p.word.hi), p.nb, len, i});
  }
  for (size_t k = 0; k < nodes_.size(); ++k) {
    const wordnode& n = nodes_[k];
    if (n.len < min_len) continue;
    packed_word w = pack_word(long_text(n));
    out.push_back({big_endian(w.lo), big_endian(w.hi), n.nb, n.len, k});
  }
  return out;
}

std::string WordIndex::text(const counted_word& w) const {
  if (w.len > kPackedMax) return std::string(long_text(nodes_[w.index]));
  std::string s(w.len, 'a');
  const packed_word& p = packed_[w.index].word;
  for (uint32_t i = 0; i < w.len; ++i) {
    s[i] = static_cast<char>(i < 8 ? p.lo >> (8 * i) : p.hi >> (8 * (i - 8)));
  }
  return s;
}

}  // namespace loquax
