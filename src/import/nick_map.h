// A map from nick to a small value, looked up on every line of a log: open
// addressing over a power-of-two array of 32-byte slots, two to a cache
// line, which hold the hash, the value and the nick itself when it is
// short, so that a lookup mostly reads one line of memory, where
// std::unordered_map's chains of nodes miss the cache once or twice more
// per line. With the branch-free words below, --aliases and the like cost
// about 15 % of the importer's time on the benchmark log, against about
// 40 % with std::unordered_map.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/hash.h"

namespace loquax::import {

// A nick of 4 to 16 bytes, most nicks of a log, as four words of 4 bytes
// read at offsets that depend only on its length and together cover it, so
// that hashing and comparing it take no branch on its length: a branch
// there is mispredicted on about every other line, nick lengths being what
// they are.
struct NickWords {
  static constexpr size_t kMin = 4, kMax = 16;
  uint32_t w[4];

  static bool fits(size_t n) { return n - kMin <= kMax - kMin; }
  // The words of the n bytes at p; n fits.
  static NickWords of(const char* p, size_t n) {
    size_t last = n - 4, third = (last + 2) / 3;  // no gap between the words up to 16 bytes
    NickWords k;
    std::memcpy(&k.w[0], p, 4);
    std::memcpy(&k.w[1], p + third, 4);
    std::memcpy(&k.w[2], p + last - third, 4);
    std::memcpy(&k.w[3], p + last, 4);
    return k;
  }
  bool operator==(const NickWords& o) const {
    return ((w[0] ^ o.w[0]) | (w[1] ^ o.w[1]) | (w[2] ^ o.w[2]) | (w[3] ^ o.w[3])) == 0;
  }
  // The hash of a nick of n bytes with these words.
  uint32_t hash(size_t n) const {
    uint64_t x = (uint64_t{w[0]} << 32 | w[1]) + n * 0x9E3779B97F4A7C15ull;
    uint64_t y = uint64_t{w[2]} << 32 | w[3];
    uint64_t h = x * 0xD6E8FEB86659FD93ull ^ std::rotl(y * 0xFF51AFD7ED558CCDull, 31);
    return static_cast<uint32_t>(h ^ (h >> 32)) | 1;  // 0 marks an empty slot
  }
};

// The hash of a nick in a NickMap.
inline uint32_t nick_map_hash(std::string_view s) {
  if (NickWords::fits(s.size())) return NickWords::of(s.data(), s.size()).hash(s.size());
  return static_cast<uint32_t>(hash_bytes(s)) | 1;  // 0 marks an empty slot
}

// T (at most 8 bytes) is copied bytewise and kept in the slot; a pointer
// to it holds until the next insert.
template <class T>
class NickMap {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);

 public:
  // The value of nick, or nullptr.
  T* find(std::string_view nick) {
    if (slots_.empty()) return nullptr;
    if (!NickWords::fits(nick.size())) return find_other(nick);
    NickWords words = NickWords::of(nick.data(), nick.size());
    uint32_t h = words.hash(nick.size());
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) return nullptr;
      // The key of a nick of this size is inline, and the same words of it
      // cover it.
      if (s.hash == h && s.size == nick.size() && NickWords::of(s.key, s.size) == words) return &s.value;
    }
  }

  // Adds nick, which is not in the map, with its value.
  T& insert(std::string_view nick, const T& value) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    ++used_;
    Slot& s = free_slot(nick_map_hash(nick));
    s.value = value;
    if (nick.size() <= kInline) {
      s.size = static_cast<uint8_t>(nick.size());
      std::memcpy(s.key, nick.data(), nick.size());
    } else {
      s.size = kLong;
      const std::string* kept = &long_.emplace_back(nick);
      std::memcpy(s.key, &kept, sizeof kept);
    }
    return s.value;
  }

  size_t size() const { return used_; }

  void clear() {
    slots_.clear();
    long_.clear();
    used_ = 0;
    mask_ = 0;
  }

  // Calls f(nick, value) for every entry.
  template <class F>
  void each(F f) const {
    for (const Slot& s : slots_) {
      if (s.hash != 0) f(key(s), s.value);
    }
  }

 private:
  static constexpr size_t kInline = 32 - 4 - 1 - 8;
  static_assert(kInline >= NickWords::kMax);
  static constexpr uint8_t kLong = 0xFF;
  struct alignas(32) Slot {
    uint32_t hash = 0;  // 0: empty
    uint8_t size = 0;   // of the nick; kLong: in long_
    char key[kInline];  // the nick, or a pointer to it in long_
    alignas(4) T value;
  };
  static_assert(sizeof(Slot) == 32);

  static std::string_view key(const Slot& s) {
    if (s.size != kLong) return {s.key, s.size};
    const std::string* kept;
    std::memcpy(&kept, s.key, sizeof kept);
    return *kept;
  }

  // Out of line, so that find() stays small enough to inline.
  __attribute__((noinline)) T* find_other(std::string_view nick) {
    uint32_t h = nick_map_hash(nick);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) return nullptr;
      if (s.hash == h) {
        std::string_view k = key(s);
        if (same_bytes(k, nick)) return &s.value;
      }
    }
  }

  Slot& free_slot(uint32_t h) {
    size_t i = h & mask_;
    while (slots_[i].hash != 0) i = (i + 1) & mask_;
    slots_[i].hash = h;
    return slots_[i];
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.hash != 0) free_slot(s.hash) = s;
    }
  }

  std::vector<Slot> slots_;
  std::deque<std::string> long_;  // nicks too long for a slot; a deque, so that they never move
  size_t used_ = 0;
  size_t mask_ = 0;
};

}  // namespace loquax::import
