#include "base/utf8.h"

#include <utf8proc.h>

namespace loquax {

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      // Text past ASCII is mostly ASCII still: eight bytes at a time.
      uint64_t word;
      while (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    size_t len = utf8_length(p[i]);
    if (len == 1 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    // Overlong three- and four-byte forms, surrogates, and past U+10FFFF.
    if (len == 3 && ((p[i] == 0xE0 && p[i + 1] < 0xA0) || (p[i] == 0xED && p[i + 1] >= 0xA0))) return false;
    if (len == 4 && ((p[i] == 0xF0 && p[i + 1] < 0x90) || (p[i] == 0xF4 && p[i + 1] >= 0x90))) return false;
    i += len;
  }
  return true;
}

size_t character_cut(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_int32_t state = 0, before = -1;
  size_t grapheme = 0, code_point = 0;  // the last cuts of each kind at most max
  // Each code point that starts at or before max: whether a character ends
  // before it.
  for (size_t i = 0; i <= max;) {
    utf8proc_int32_t c;
    utf8proc_ssize_t len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    if (len <= 0) break;  // not UTF-8 after all: no character goes on past here
    if (before >= 0 && utf8proc_grapheme_break_stateful(before, c, &state)) grapheme = i;
    code_point = i;
    before = c;
    i += static_cast<size_t>(len);
  }
  return grapheme > 0 ? grapheme : code_point;
}

}  // namespace loquax
