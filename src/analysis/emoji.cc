#include "analysis/emoji.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>

#include "store/byte_bits.h"

namespace loquax {

namespace {

constexpr int32_t kZwj = 0x200D;
constexpr int32_t kKeycap = 0x20E3;
constexpr int32_t kTextStyle = 0xFE0E;
constexpr int32_t kEmojiStyle = 0xFE0F;
constexpr size_t kCustomMax = 32;

bool has(int32_t cp, UProperty property) { return u_hasBinaryProperty(cp, property) != 0; }

// The code point at text[i] and its length (-1 and 1 for a byte of none).
int32_t decode(std::string_view text, size_t i, size_t& len) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto at = static_cast<int32_t>(i);
  UChar32 cp;
  U8_NEXT(s, at, static_cast<int32_t>(text.size()), cp);
  len = static_cast<size_t>(at) - i;
  return cp;
}

// Whether no emoji can start with cp: the letters, marks and signs of the
// scripts up to U+203C (© and ® aside) and from U+3300 to U+FFFF, where no
// character is an emoji.
bool starts_none(int32_t cp) {
  return (cp < 0x203C && cp != 0xA9 && cp != 0xAE) || (cp >= 0x3300 && cp < 0x10000);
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

// The first byte past ASCII at or after from in the padded text, or its
// size.
size_t next_high(PaddedView text, size_t from) {
  for (size_t block = from; block < text.size(); block += 64) {
    uint64_t high = high_bits64(text.data() + block);
    if (high != 0) return std::min(text.size(), block + static_cast<size_t>(__builtin_ctzll(high)));
  }
  return text.size();
}

// The custom emoji ":name:" that begins at the colon at open, or 0; its
// closing colon in end. closed is the closing colon of the one before.
size_t custom_at(std::string_view text, size_t open, size_t closed, size_t& end) {
  if (open > 0 && (is_name_char(text[open - 1]) || (text[open - 1] == ':' && closed != open - 1))) return 0;
  end = open + 1;
  bool letter = false;
  while (end < text.size() && end - open <= kCustomMax && is_name_char(text[end])) {
    letter |= (text[end] | 0x20) >= 'a' && (text[end] | 0x20) <= 'z';
    ++end;
  }
  size_t len = end - open - 1;
  if (end >= text.size() || text[end] != ':' || len < 2 || len > kCustomMax || !letter) return 0;
  if (end + 1 < text.size() && is_name_char(text[end + 1])) return 0;
  return end + 1 - open;
}

// The custom emoji ":name:" of text. Side by side (":a::b:") each counts,
// but a colon after another that closes none begins none: "std::vector::".
// The colons are found 64 bytes at a time in the padded text, as every
// line of a channel is looked at.
int32_t count_custom(EmojiIndex& index, PaddedView text, std::string_view nick) {
  int32_t found = 0;
  size_t closed = std::string_view::npos;  // the closing colon of the last one counted
  // Most lines hold one colon at most ("bob: hi"), and so none.
  if (text.size() < 64) {
    uint64_t colons = byte_bits64(text.data(), ':', ':') & ((uint64_t{1} << text.size()) - 1);
    if ((colons & (colons - 1)) == 0) return 0;
  }
  for (size_t block = 0; block < text.size(); block += 64) {
    uint64_t colons = byte_bits64(text.data() + block, ':', ':');
    if (text.size() - block < 64) colons &= (uint64_t{1} << (text.size() - block)) - 1;
    for (; colons != 0; colons &= colons - 1) {
      size_t open = block + static_cast<size_t>(__builtin_ctzll(colons));
      if (closed != std::string_view::npos && open <= closed) continue;
      size_t end = 0;
      size_t len = custom_at(text, open, closed, end);
      if (len == 0) continue;
      index.count(text.substr(open, len), nick);
      ++found;
      closed = end;
    }
  }
  return found;
}

}  // namespace

int32_t count_custom_emoji_scalar(EmojiIndex& index, std::string_view text, std::string_view nick) {
  int32_t found = 0;
  size_t closed = std::string_view::npos;
  for (size_t open = text.find(':'); open != std::string_view::npos; open = text.find(':', open + 1)) {
    size_t end = 0;
    size_t len = custom_at(text, open, closed, end);
    if (len == 0) continue;
    index.count(text.substr(open, len), nick);
    ++found;
    closed = open = end;
  }
  return found;
}

int32_t count_emoji(EmojiIndex& index, PaddedView text, bool ascii, std::string_view nick) {
  int32_t found = count_custom(index, text, nick);
  if (ascii) return found;
  std::string buffer;
  for (size_t i = 0, done = 0; i < text.size();) {
    // Only a character past ASCII, or the one before it (a keycap's digit),
    // can begin an emoji: runs of ASCII are passed 64 bytes at a time.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      size_t high = next_high(text, i);
      if (high >= text.size()) break;
      i = high > 0 && high - 1 >= done ? high - 1 : high;
    }
    size_t len;
    int32_t cp = decode(text, i, len);
    if (cp < 0 || (cp >= 0x80 && starts_none(cp))) {
      i += len;
      continue;
    }
    size_t end = cluster_end(text, i, cp, len);
    std::string_view cluster = text.substr(i, end - i);
    if (is_emoji(cluster, cp)) {
      index.count(key_of(cluster, buffer), nick);
      ++found;
    }
    i = done = end;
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
