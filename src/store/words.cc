/*
 * Counts words in a hash table of node numbers, each node pointing to its word's letters in
 * arena_. count() and nb() both go through find_slot(), which gives the word's slot or the free
 * one where it belongs.
 */
#include "store/words.h"

#include <new>

#include "store/fatal.h"
#include "store/counter.h"
#include "store/hash.h"

namespace loquax {

WordIndex::WordIndex() : slots_(1024, 0) {}

size_t WordIndex::find_slot(std::string_view word, uint32_t hash) const {
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t s = slots_[i];
    if (s == 0) return i;
    const wordnode& n = nodes_[s - 1];
    if (n.hash == hash && text(n) == word) return i;
  }
}

void WordIndex::count(std::string_view word) {
  auto hash = static_cast<uint32_t>(hash_bytes(word));
  size_t i = find_slot(word, hash);
  if (slots_[i] != 0) {
    bump(nodes_[slots_[i] - 1].nb);
    return;
  }
  try {
    wordnode n;
    n.nb = 1;
    n.hash = hash;
    n.offset = static_cast<uint32_t>(arena_.size());
    n.len = static_cast<uint32_t>(word.size());
    arena_.insert(arena_.end(), word.begin(), word.end());
    nodes_.push_back(n);
    slots_[i] = static_cast<uint32_t>(nodes_.size());
    // Growing past half full keeps free slots, which end the probe in find_slot(): the 513th word
    // turns 1024 slots into 2048.
    if (nodes_.size() * 2 > slots_.size()) grow();
  } catch (const std::bad_alloc&) {
    fatal("findwords(): malloc failure\n");
  }
}

void WordIndex::grow() {
  std::vector<uint32_t> bigger(slots_.size() * 2, 0);
  size_t mask = bigger.size() - 1;
  for (size_t k = 0; k < nodes_.size(); ++k) {
    // The hash kept in the node places the word without reading its text, and as nodes hold
    // distinct words, the first free slot will do.
    size_t i = nodes_[k].hash & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = static_cast<uint32_t>(k + 1);
  }
  slots_.swap(bigger);
}

int32_t WordIndex::nb(std::string_view word) const {
  uint32_t s = slots_[find_slot(word, static_cast<uint32_t>(hash_bytes(word)))];
  return s == 0 ? 0 : nodes_[s - 1].nb;
}

void WordIndex::clear() {
  arena_.clear();
  nodes_.clear();
  slots_.assign(1024, 0);
}

}  // namespace loquax
