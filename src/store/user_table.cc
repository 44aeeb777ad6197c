#include "store/user_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "base/hash.h"
#include "store/fatal.h"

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
    fatal_no_memory(kNoMemory);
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
    fatal_no_memory("too many users : unable to realloc memory\n");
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

void UserTable::append_parts(std::vector<std::unique_ptr<UserTable>>& parts, size_t wave, const RunJobs& run) {
  std::vector<size_t> first(parts.size() + 1, recs_.size());
  for (size_t k = 0; k < parts.size(); ++k) first[k + 1] = first[k] + parts[k]->recs_.size();
  size_t total = first.back();
  try {
    recs_.reserve(total);
    size_t slots = slots_.size();
    while (slots < total * 2) slots *= 2;
    if (slots > slots_.size()) reindex(slots);
  } catch (const std::bad_alloc&) {
    fatal_no_memory("too many users : unable to realloc memory\n");
  }
  if (wave == 0) wave = 1;
  auto prefault = [&](size_t k) {
    decltype(recs_)::allocator_type::prefault(recs_.data() + first[k], first[k + 1] - first[k]);
  };
  // The pages of a wave are brought in while the wave before it is taken:
  // the kernel clears each page on its first touch, and does it on every
  // thread at once this way.
  run(wave < parts.size() ? wave : parts.size(), prefault);
  for (size_t w = 0; w < parts.size(); w += wave) {
    size_t end = w + wave < parts.size() ? w + wave : parts.size();
    size_t next_end = end + wave < parts.size() ? end + wave : parts.size();
    recs_.resize(first[end]);  // within the capacity: no record moves
    size_t jobs = end - w > next_end - end ? end - w : next_end - end;
    run(jobs, [&](size_t j) {
      if (w + j < end) take_part(*parts[w + j], first[w + j]);
      if (end + j < next_end) prefault(end + j);
    });
    // Freed on one thread: unmapping on several at once makes them queue
    // for the process's memory map, and costs more in all.
    for (size_t k = w; k < end; ++k) parts[k].reset();
  }
  auto n = static_cast<int32_t>(total);
  while (maxusers <= n) maxusers += 1000;  // as the insertions one by one grow it
  hints_ = total > kHintUsers;
  sorted_valid_ = false;
}

void UserTable::take_part(UserTable& part, size_t at) {
  size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < part.recs_.size(); ++i) {
    user& to = recs_[at + i];
    to = std::move(part.recs_[i]);
    uint64_t h = hash_bytes(to.nick.view());
    uint64_t entry = (h >> 32 << 32) | static_cast<uint32_t>(at + i + 1);
    // Other parts fill the index at the same time: a slot is claimed only
    // when it is still empty.
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      std::atomic_ref<uint64_t> slot(slots_[s]);
      uint64_t empty = 0;
      if (slot.load(std::memory_order_relaxed) == 0 &&
          slot.compare_exchange_strong(empty, entry, std::memory_order_relaxed)) {
        break;
      }
    }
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
