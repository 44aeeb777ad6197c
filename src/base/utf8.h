// Properties of UTF-8 text: whether bytes are UTF-8, and where a text may
// be cut without splitting a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace loquax {

// Whether s holds only bytes below 0x80.
inline bool is_ascii(std::string_view s) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    high |= word;
  }
  if (i < s.size() && s.size() >= 8) {
    // The last 8 bytes, some of them read already: no loop a byte at a time.
    uint64_t word;
    std::memcpy(&word, s.data() + s.size() - 8, 8);
    high |= word;
  } else {
    for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  }
  return (high & 0x8080808080808080ULL) == 0;
}

// Whether s is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool valid_utf8(std::string_view s);

// Length of the UTF-8 sequence that byte c starts (1 for a byte that starts
// none).
inline size_t utf8_length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// Bytes of the longest start of the valid UTF-8 text s that has at most
// max bytes and ends between two characters as a reader sees them
// (grapheme clusters: a letter with its combining marks, an emoji with its
// modifiers); between two code points when the first character alone is
// longer than max.
size_t character_cut(std::string_view s, size_t max);

// The same start of s as a view.
inline std::string_view cut_between_characters(std::string_view s, size_t max) {
  return s.size() <= max ? s : s.substr(0, character_cut(s, max));
}

// Code points of the valid UTF-8 text s: its bytes less those that continue
// a sequence (10xxxxxx), counted eight at a time.
inline size_t code_points(std::string_view s) {
  size_t tails = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    uint64_t t = w & ~(w << 1) & 0x8080808080808080ULL;  // bit 7 set, bit 6 clear
    tails += static_cast<size_t>(((t >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < s.size(); ++i) tails += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return s.size() - tails;
}

}  // namespace loquax
