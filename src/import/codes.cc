#include "import/codes.h"

#include <array>
#include <cstdint>

#include "import/glob.h"

namespace loquax::import {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f'); }

// Past the digits at s[i], at most n of them.
size_t skip_digits(std::string_view s, size_t i, size_t n, bool hex) {
  for (size_t k = 0; k < n && i < s.size() && (hex ? is_hex(s[i]) : s[i] >= '0' && s[i] <= '9'); ++k) ++i;
  return i;
}

// What a byte is to without_stamp_codes(): a byte of the stamps of every
// format or the blanks after them, the start of a code, or neither.
enum Class : uint8_t { kStop, kStamp, kCode };
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (unsigned char c : std::string_view("0123456789 \t[]:-.,+TZ")) classes[c] = kStamp;
  for (int c = 0; c < 256; ++c) {
    if (is_code(static_cast<char>(c))) classes[c] = kCode;
  }
  return classes;
}();

uint8_t class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

}  // namespace

size_t skip_codes(std::string_view s, size_t i) {
  while (i < s.size()) {
    switch (static_cast<unsigned char>(s[i])) {
      case 0x02: case 0x0F: case 0x11: case 0x16: case 0x1D: case 0x1E: case 0x1F:
        ++i;
        continue;
      case 0x03:
      case 0x04: {
        bool hex = s[i] == 0x04;
        size_t n = hex ? 6 : 2;
        size_t j = skip_digits(s, i + 1, n, hex);
        if (j > i + 1 && j + 1 < s.size() && s[j] == ',' && skip_digits(s, j + 1, n, hex) > j + 1) {
          j = skip_digits(s, j + 1, n, hex);
        }
        i = j;
        continue;
      }
      case 0xE2:  // U+200B to U+200D, U+2060
        if (s.substr(i, 3) == "\u200B" || s.substr(i, 3) == "\u200C" || s.substr(i, 3) == "\u200D" ||
            s.substr(i, 3) == "\u2060") {
          i += 3;
          continue;
        }
        return i;
      case 0xEF:  // U+FEFF
        if (s.substr(i, 3) == "\uFEFF") {
          i += 3;
          continue;
        }
        return i;
      default:
        return i;
    }
  }
  return i;
}

std::string_view stamp_codes_left_out(std::string_view line, std::string& room) {
  room.clear();
  size_t i = 0;
  while (i < line.size()) {
    uint8_t c = class_of(line[i]);
    if (c == kCode) i = skip_codes(line, i);
    else if (c == kStamp) room += line[i++];
    else break;
  }
  room.append(line.substr(i));
  return room;
}

}  // namespace loquax::import
