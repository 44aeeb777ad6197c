#include "analysis/emoji.h"

#include <unicode/uchar.h>
#include <utf8proc.h>

#include <cstring>

namespace loquax {

namespace {

constexpr int32_t kZwj = 0x200D;
constexpr int32_t kKeycap = 0x20E3;
constexpr int32_t kTextStyle = 0xFE0E;
constexpr int32_t kEmojiStyle = 0xFE0F;
constexpr size_t kCustomMax = 32;

bool has(int32_t cp, UProperty property) { return u_hasBinaryProperty(cp, property) != 0; }

// The code point at text[i] and its length (1 for a byte of none).
int32_t decode(std::string_view text, size_t i, size_t& len) {
  utf8proc_int32_t cp;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  len = n > 0 ? static_cast<size_t>(n) : 1;
  return n > 0 ? cp : -1;
}

// The end of the grapheme cluster that starts at i with the code point cp.
size_t cluster_end(std::string_view text, size_t i, int32_t cp, size_t len) {
  utf8proc_int32_t state = 0;
  size_t end = i + len;
  while (end < text.size()) {
    size_t next_len;
    int32_t next = decode(text, end, next_len);
    if (next < 0 || utf8proc_grapheme_break_stateful(cp, next, &state)) break;
    cp = next;
    end += next_len;
  }
  return end;
}

// Whether the cluster, whose first code point is first, shows as an emoji.
bool is_emoji(std::string_view cluster, int32_t first) {
  bool emoji_style = false, joined = false, keycap = false, tone = false;
  for (size_t i = 0, len = 0; i < cluster.size(); i += len) {
    int32_t cp = decode(cluster, i, len);
    emoji_style |= cp == kEmojiStyle;
    joined |= cp == kZwj;
    keycap |= cp == kKeycap;
    tone |= cp >= 0x1F3FB && cp <= 0x1F3FF;
  }
  bool keycap_base = (first >= '0' && first <= '9') || first == '#' || first == '*';
  if (keycap_base) return keycap;
  if (has(first, UCHAR_REGIONAL_INDICATOR) || has(first, UCHAR_EMOJI_PRESENTATION)) return true;
  if (has(first, UCHAR_EXTENDED_PICTOGRAPHIC) && (first >= 0x2600 || joined || tone)) return true;
  return emoji_style && has(first, UCHAR_EMOJI);
}

// The cluster without its variation selectors.
std::string_view key_of(std::string_view cluster, std::string& out) {
  if (cluster.find("\xef\xb8") == std::string_view::npos) return cluster;  // U+FE0E and U+FE0F
  out.clear();
  for (size_t i = 0, len = 0; i < cluster.size(); i += len) {
    int32_t cp = decode(cluster, i, len);
    if (cp != kTextStyle && cp != kEmojiStyle) out.append(cluster.substr(i, len));
  }
  return out;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The custom emoji ":name:" of text. Side by side (":a::b:") each counts,
// but a colon after another that closes none begins none: "std::vector::".
int32_t count_custom(EmojiIndex& index, std::string_view text, std::string_view nick) {
  int32_t found = 0;
  size_t closed = std::string_view::npos;  // the closing colon of the last one counted
  for (size_t open = text.find(':'); open != std::string_view::npos; open = text.find(':', open + 1)) {
    if (open > 0 && (is_name_char(text[open - 1]) || (text[open - 1] == ':' && closed != open - 1))) continue;
    size_t end = open + 1;
    bool letter = false;
    while (end < text.size() && end - open <= kCustomMax && is_name_char(text[end])) {
      letter |= (text[end] | 0x20) >= 'a' && (text[end] | 0x20) <= 'z';
      ++end;
    }
    size_t len = end - open - 1;
    if (end >= text.size() || text[end] != ':' || len < 2 || len > kCustomMax || !letter) continue;
    if (end + 1 < text.size() && is_name_char(text[end + 1])) continue;
    index.count(text.substr(open, end + 1 - open), nick);
    ++found;
    closed = open = end;
  }
  return found;
}

}  // namespace

int32_t count_emoji(EmojiIndex& index, PaddedView text, bool ascii, std::string_view nick) {
  int32_t found = count_custom(index, text, nick);
  if (ascii) return found;
  std::string buffer;
  for (size_t i = 0; i < text.size();) {
    // Only a character past ASCII, or one before it (a keycap's digit),
    // can begin an emoji: runs of ASCII go by a byte at a time.
    if (static_cast<unsigned char>(text[i + 1]) < 0x80 && static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    int32_t cp = decode(text, i, len);
    if (cp < 0) {
      i += len;
      continue;
    }
    size_t end = cluster_end(text, i, cp, len);
    std::string_view cluster = text.substr(i, end - i);
    if (is_emoji(cluster, cp)) {
      index.count(key_of(cluster, buffer), nick);
      ++found;
    }
    i = end;
  }
  return found;
}

std::string emoji_shown(std::string_view emoji) {
  if (emoji.empty() || emoji[0] == ':') return std::string(emoji);
  size_t len;
  int32_t first = decode(emoji, 0, len);
  std::string shown(emoji.substr(0, len));
  bool text_default = has(first, UCHAR_EMOJI) && !has(first, UCHAR_EMOJI_PRESENTATION);
  size_t next_len;
  int32_t next = len < emoji.size() ? decode(emoji, len, next_len) : -1;
  if (text_default && !has(next, UCHAR_EMOJI_MODIFIER)) shown += "\xef\xb8\x8f";
  shown.append(emoji.substr(len));
  return shown;
}

}  // namespace loquax
