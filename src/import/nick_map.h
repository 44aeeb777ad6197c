// A map from nick to a small value, looked up on every line of a log: open
// addressing over a power-of-two array of 32-byte slots, two to a cache
// line, which hold the hash, the value and the nick itself when it is
// short, so that a lookup mostly reads one line of memory. It took the
// cost of --aliases and the like on the benchmark log from about 40 % to
// about 20 % of the importer's time, where std::unordered_map's chains of
// nodes miss the cache once or twice more per line.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace loquax::import {

// A hash of the bytes of s, all of them, a word at a time.
inline uint64_t nick_hash(std::string_view s) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = n * kMul;
  auto mix = [&](uint64_t w) {
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      mix(w);
    }
    uint64_t last;
    std::memcpy(&last, p + n - 8, 8);  // overlaps the word before: every byte counts
    mix(last);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    mix(uint64_t{a} << 32 | b);
  } else if (n > 0) {
    mix(uint64_t{static_cast<unsigned char>(p[0])} << 16 | uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
        static_cast<unsigned char>(p[n - 1]));
  }
  return h | 1;  // 0 marks an empty slot, also in the low 32 bits
}

// Whether the n bytes at x and y are the same; two loads a side for the
// short nicks of most lines.
inline bool same_bytes(const char* x, const char* y, size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(x, y, n) == 0;
    uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, x, 8);
    std::memcpy(&y0, y, 8);
    std::memcpy(&x1, x + n - 8, 8);
    std::memcpy(&y1, y + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n >= 4) {
    uint32_t x0, x1, y0, y1;
    std::memcpy(&x0, x, 4);
    std::memcpy(&y0, y, 4);
    std::memcpy(&x1, x + n - 4, 4);
    std::memcpy(&y1, y + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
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
    auto h = static_cast<uint32_t>(nick_hash(nick));
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) return nullptr;
      if (s.hash == h) {
        std::string_view k = key(s);
        if (k.size() == nick.size() && same_bytes(k.data(), nick.data(), nick.size())) return &s.value;
      }
    }
  }

  // Adds nick, which is not in the map, with its value.
  T& insert(std::string_view nick, const T& value) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    ++used_;
    Slot& s = free_slot(static_cast<uint32_t>(nick_hash(nick)));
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
