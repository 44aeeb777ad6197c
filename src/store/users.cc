#include "store/users.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "store/fatal.h"
#include "store/hash.h"

namespace loquax {

bool nick_less(std::string_view a, std::string_view b) {
  // string_view compares chars; nicks compare as unsigned bytes.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = std::memcmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

UserTable::UserTable() {
  try {
    recs_.reserve(static_cast<size_t>(maxusers));
    slots_.assign(2048, 0);
  } catch (const std::bad_alloc&) {
    fatal(kNoMemory);
  }
}

int32_t UserTable::dichotomic(std::string_view nick, bool verbose) {
  uint64_t h = hash_bytes(nick);
  uint32_t tag = static_cast<uint32_t>(h >> 32);
  size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    uint64_t s = slots_[i];
    if (s == 0) break;
    if (static_cast<uint32_t>(s >> 32) == tag) {
      auto id = static_cast<int32_t>(static_cast<uint32_t>(s) - 1);
      if (same_bytes(recs_[id].nick.view(), nick)) return id;
    }
  }
  try {
    auto id = static_cast<int32_t>(recs_.size());
    if (id + 1 == maxusers) {
      maxusers += 1000;
      if (verbose) std::fprintf(stderr, "allocating more users : %d\n", maxusers);
    }
    if (recs_.size() == recs_.capacity()) grow_records();
    recs_.emplace_back();
    recs_.back().nick.assign(nick);
    if (recs_.size() * 2 > slots_.size()) {
      reindex(slots_.size() * 2);
    } else {
      size_t i = h & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = (uint64_t{tag} << 32) | static_cast<uint32_t>(id + 1);
    }
    sorted_valid_ = false;
    hints_ = recs_.size() > kHintUsers;
    return id;
  } catch (const std::bad_alloc&) {
    fatal("too many users : unable to realloc memory\n");
  }
}

void UserTable::grow_records() {
  // Every move of the records lands on fresh memory, which the kernel
  // clears first: growing eightfold moves them seldom. Only the memory used
  // becomes resident. Should that much address space be refused, the
  // doubling of emplace_back() takes over.
  try {
    recs_.reserve(recs_.capacity() * 8);
  } catch (const std::bad_alloc&) {
  }
}

void UserTable::reindex(size_t slots) {
  std::vector<uint64_t, HugePageAllocator<uint64_t>> fresh(slots, 0);
  size_t mask = slots - 1;
  for (size_t id = 0; id < recs_.size(); ++id) {
    uint64_t h = hash_bytes(recs_[id].nick.view());
    size_t i = h & mask;
    while (fresh[i] != 0) i = (i + 1) & mask;
    fresh[i] = (h >> 32 << 32) | static_cast<uint32_t>(id + 1);
  }
  slots_.swap(fresh);
}

namespace {

// The first eight bytes of a nick as a big-endian number: nicks hold no zero
// byte, so the zeros after a short nick sort it before its extensions.
uint64_t prefix_of(std::string_view nick) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, nick.data(), nick.size() < 8 ? nick.size() : 8);
  uint64_t key = 0;
  for (unsigned char b : bytes) key = key << 8 | b;
  return key;
}

}  // namespace

const std::vector<int32_t>& UserTable::by_nick() const {
  if (!sorted_valid_) {
    struct Keyed {
      uint64_t prefix;
      int32_t id;
    };
    std::vector<Keyed> keyed(recs_.size());
    for (size_t i = 0; i < recs_.size(); ++i) keyed[i] = {prefix_of(recs_[i].nick.view()), static_cast<int32_t>(i)};
    std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return nick_less(recs_[a.id].nick.view(), recs_[b.id].nick.view());
    });
    sorted_.resize(recs_.size());
    for (size_t i = 0; i < keyed.size(); ++i) sorted_[i] = keyed[i].id;
    sorted_valid_ = true;
  }
  return sorted_;
}

std::vector<int32_t> UserTable::ranks() const {
  const std::vector<int32_t>& order = by_nick();
  std::vector<int32_t> rank(order.size());
  for (size_t k = 0; k < order.size(); ++k) rank[static_cast<size_t>(order[k])] = static_cast<int32_t>(k);
  return rank;
}

void UserTable::clear() {
  hints_ = false;
  recs_.clear();  // releases every photo with its record
  std::fill(slots_.begin(), slots_.end(), 0);
  sorted_.clear();
  sorted_valid_ = true;
}

}  // namespace loquax
