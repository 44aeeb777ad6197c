// A fast non-cryptographic hash of short byte strings (nicks, words).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace loquax {

namespace detail {

inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

__extension__ typedef unsigned __int128 uint128;

// The two halves of a 128-bit product, folded.
inline uint64_t mix(uint64_t a, uint64_t b) {
  uint128 r = static_cast<uint128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

}  // namespace detail

// Hash of the bytes of s; equal strings give equal values. Short strings are
// read with two overlapping loads, so no length costs a loop below 17 bytes.
inline uint64_t hash_bytes(std::string_view s) {
  using detail::load32;
  using detail::load64;
  constexpr uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull, k2 = 0x8EBC6AF09C88C6E3ull;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  uint64_t seed = k0 ^ n;
  uint64_t a = 0, b = 0;
  if (n > 16) {
    const unsigned char* end = p + n;
    for (; end - p > 16; p += 16) seed = detail::mix(load64(p) ^ k1, load64(p + 8) ^ seed);
    a = load64(end - 16);  // the last 16 bytes, some of them mixed already
    b = load64(end - 8);
  } else if (n >= 8) {
    a = load64(p);
    b = load64(p + n - 8);
  } else if (n >= 4) {
    a = load32(p);
    b = load32(p + n - 4);
  } else if (n > 0) {
    a = uint64_t{p[0]} << 16 | uint64_t{p[n >> 1]} << 8 | p[n - 1];
  }
  return detail::mix(a ^ k1 ^ seed, b ^ k2);
}

// Equality of two byte strings, with the same overlapping loads for the
// short ones that nicks are.
inline bool same_bytes(std::string_view a, std::string_view b) {
  using detail::load32;
  using detail::load64;
  size_t n = a.size();
  if (n != b.size()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(a.data());
  const auto* q = reinterpret_cast<const unsigned char*>(b.data());
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) return load64(p) == load64(q) && load64(p + n - 8) == load64(q + n - 8);
  if (n >= 4) return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

}  // namespace loquax
