#include "store/word_index.h"

#include <bit>
#include <new>

#include "store/fatal.h"
#include "store/hash.h"

namespace loquax {

namespace {

constexpr size_t kFirstSlots = 1024;

uint32_t packed_length(packed_word w) {
  return static_cast<uint32_t>(w.hi != 0 ? 8 + (std::bit_width(w.hi) + 7) / 8 : (std::bit_width(w.lo) + 7) / 8);
}

// Letters in alphabetical order as an integer: the first letter highest.
uint64_t big_endian(uint64_t letters) { return __builtin_bswap64(letters); }

}  // namespace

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
  shift_ = 64 - std::countr_zero(kFirstSlots);
  arena_.clear();
  arena_start_ = 0;
  nodes_.clear();
  slots_.assign(kFirstSlots, 0);
}

void WordIndex::insert_packed(size_t slot, packed_word w, int32_t nb) {
  packed_[slot] = {w, nb};
  if (++packed_count_ * 4 < packed_.size() * 3) return;
  try {
    std::vector<Packed, HugePageAllocator<Packed>> bigger(packed_.size() * 2);
    --shift_;
    size_t mask = bigger.size() - 1;
    for (const Packed& p : packed_) {
      if (p.word.lo == 0) continue;
      size_t i = slot_of(p.word);
      while (bigger[i].word.lo != 0) i = (i + 1) & mask;
      bigger[i] = p;
    }
    packed_.swap(bigger);
    for (Queued& q : queue_) q.slot = slot_of(q.word);  // stale or unused: either way harmless
  } catch (const std::bad_alloc&) {
    fatal("findwords(): malloc failure\n");
  }
}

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
  if (word.size() <= kPackedMax) return add_packed(pack_word(word), nb);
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
    fatal("findwords(): malloc failure\n");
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

void WordIndex::add_packed(packed_word w, int32_t nb) {
  size_t mask = packed_.size() - 1;
  for (size_t i = slot_of(w);; i = (i + 1) & mask) {
    Packed& p = packed_[i];
    if (p.word.lo == w.lo && p.word.hi == w.hi) return add(p.nb, nb);
    if (p.word.lo == 0) return insert_packed(i, w, nb);
  }
}

void WordIndex::add_all(WordIndex& other) {
  other.settle();
  settle();
  for (const Packed& p : other.packed_) {
    if (p.word.lo != 0) add_packed(p.word, p.nb);
  }
  for (const wordnode& n : other.nodes_) count(other.long_text(n), n.nb);
}

void WordIndex::settle() {
  for (size_t i = queued_ > kQueue ? queued_ - kQueue : 0; i < queued_; ++i) {
    const Queued& q = queue_[i % kQueue];
    count_packed(q.word, q.slot);
  }
  queued_ = 0;
}

int32_t WordIndex::nb(std::string_view word) {
  settle();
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
