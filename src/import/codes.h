// IRC formatting codes (bold, colours, reset, ...) and the zero-width
// characters that clients and relays put in lines, and lines without them
// where they would hide a line's shape.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace loquax::import {

// Past the formatting codes and zero-width characters (U+200B to U+200D,
// U+2060, U+FEFF) from s[i]: a colour code with its one or two digits and
// ",background", a hex colour code with its six hex digits.
size_t skip_codes(std::string_view s, size_t i);

// Whether c starts a formatting code.
constexpr bool is_code(char c) {
  switch (c) {
    case 0x02: case 0x03: case 0x04: case 0x0F: case 0x11: case 0x16: case 0x1D: case 0x1E: case 0x1F:
      return true;
    default:
      return false;
  }
}

// without_stamp_codes() of a line that starts with a code.
std::string_view stamp_codes_left_out(std::string_view line, std::string& room);

// A line that starts with formatting codes without them, and without the
// codes among the stamp's bytes that follow ("[", digits, ":", "-", "T",
// blanks, ...) up to the first other byte: a client that keeps colours
// writes "\x0303[19:37] * alice waves" or "\x02[19:37]\x02 <bob> hi". The
// result is line itself when it starts with no code, else a copy in room.
// Inline: it is on every line, and nearly every line starts with no code.
inline std::string_view without_stamp_codes(std::string_view line, std::string& room) {
  if (line.empty() || !is_code(line[0])) [[likely]] return line;
  return stamp_codes_left_out(line, room);
}

}  // namespace loquax::import
