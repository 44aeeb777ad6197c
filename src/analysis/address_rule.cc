#include "analysis/address_rule.h"

#include <utf8proc.h>

#include <cstdint>

namespace loquax {

namespace {

// The code point that ends s (valid UTF-8) and its length in bytes.
int32_t last_code_point(std::string_view s, size_t& len) {
  len = 1;
  while (len < s.size() && len < 4 && (static_cast<unsigned char>(s[s.size() - len]) & 0xC0) == 0x80) ++len;
  utf8proc_int32_t cp = -1;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + s.size() - len),
                   static_cast<utf8proc_ssize_t>(len), &cp);
  return cp;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}

// The opening mark that a closing one past ASCII pairs with, or -1 for a
// mark that closes a sentence (。, ！) rather than a bracket or quote.
int32_t opener_of(int32_t cp) {
  switch (cp) {
    case 0x00BB: return 0x00AB;  // » «
    case 0x203A: return 0x2039;  // › ‹
    case 0x201D: return 0x201C;  // ” “
    case 0x2019: return 0x2018;  // ’ ‘
    default: break;
  }
  // Closing brackets follow their opening ones: ） （, 」 「, 】 【.
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_PE ? cp - 1 : -1;
}

// Whether an ASCII mark that ends address closes the sentence, or a
// bracket or quote not opened in it.
bool ascii_mark_closes(std::string_view address, char last) {
  auto count = [address](char c) {
    size_t n = 0;
    for (char a : address) n += a == c;
    return n;
  };
  switch (last) {
    case '.': case ',': case ';': case ':': case '!': case '?': return true;
    case ')': return count('(') < count(')');
    case ']': return count('[') < count(']');
    case '>': return count('<') < count('>');
    case '"': case '\'': return count(last) % 2 == 1;
    default: return false;
  }
}

// Whether the code point past ASCII that ends address (len bytes) closes
// the sentence, or a bracket or quote not opened in it.
bool mark_closes(std::string_view address, int32_t cp, size_t len) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO: break;
    default: return false;
  }
  int32_t open = opener_of(cp);
  if (open < 0) return utf8proc_category(cp) == UTF8PROC_CATEGORY_PO;
  utf8proc_uint8_t opener[4];
  auto n = static_cast<size_t>(utf8proc_encode_char(open, opener));
  std::string_view o(reinterpret_cast<const char*>(opener), n);
  std::string_view c = address.substr(address.size() - len);
  size_t opens = 0, closes = 0;
  for (size_t at = address.find(o); at != std::string_view::npos; at = address.find(o, at + n)) ++opens;
  for (size_t at = address.find(c); at != std::string_view::npos; at = address.find(c, at + len)) ++closes;
  return opens < closes;
}

}  // namespace

bool letter_before(std::string_view text, size_t at, bool utf8) {
  if (at == 0) return false;
  auto c = static_cast<unsigned char>(text[at - 1]);
  if (c < 0x80 || !utf8) return is_ascii_alnum(static_cast<char>(c));
  size_t len;
  int32_t cp = last_code_point(text.substr(0, at), len);
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC:
      return true;
    default:
      return false;
  }
}

size_t address_end(std::string_view text, size_t at, bool utf8) {
  for (size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r') return i;
    if (!utf8) continue;
    if (text.substr(i, 2) == "\xC2\xA0" || text.substr(i, 3) == "\xE3\x80\x80") return i;
  }
  return text.size();
}

std::string_view without_closing_marks_of_text(std::string_view address, bool utf8) {
  const size_t scheme = address.starts_with("https://") ? 8 : 7;
  while (address.size() > scheme) {
    auto last = static_cast<unsigned char>(address.back());
    if (last < 0x80 || !utf8) {
      if (!ascii_mark_closes(address, static_cast<char>(last))) break;
      address.remove_suffix(1);
      continue;
    }
    size_t len;
    int32_t cp = last_code_point(address, len);
    if (address.size() - len < scheme || !mark_closes(address, cp, len)) break;
    address.remove_suffix(len);
  }
  return address;
}

}  // namespace loquax
