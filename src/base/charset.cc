#include "base/charset.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>


namespace loquax {

namespace {

const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

bool same_charset(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

bool is_utf8_name(const std::string& name) { return same_charset(name, "UTF-8") || same_charset(name, "UTF8"); }

// Runs cd over the n bytes at p into out, until out holds at least kept
// bytes; false when it stops at a byte it cannot convert, with p and n then
// at that byte.
bool run(iconv_t cd, const char*& p, size_t& n, std::string& out, size_t kept = std::string::npos) {
  // iconv's first step converts all the input it is given before the next
  // one stops at a character it cannot write: small windows of input keep
  // a line of many such characters from costing its length for each.
  constexpr size_t kWindow = 256;
  while (n > 0 && out.size() < kept) {
    char buffer[1024];
    char* to = buffer;
    size_t room = sizeof buffer;
    char* from = const_cast<char*>(p);
    size_t window = n < kWindow ? n : kWindow;
    bool more = window < n;
    size_t left = window;
    size_t done = iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    p = from;
    n -= window - left;
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A character cut by the window's end is read whole by the next one.
    if (errno == EINVAL && more && left < window) continue;
    return false;
  }
  return true;
}

// Whether converting by cd from UTF-8 or from an ASCII-compatible charset
// leaves ASCII as it is, as the layout of a log, read and written in
// ASCII, needs (UTF-16, UTF-32, UTF-7 and EBCDIC do not). The backslash
// and the tilde may differ, as in Shift_JIS: no layout looks at them.
bool keeps_ascii(iconv_t cd) {
  for (int c = 1; c < 0x80; ++c) {
    char in = static_cast<char>(c);
    const char* p = &in;
    size_t n = 1;
    std::string out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (!run(cd, p, n, out)) return false;
    // What a stateful charset writes to return to its initial state.
    char buffer[64];
    char* to = buffer;
    size_t room = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &to, &room) == static_cast<size_t>(-1)) return false;
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (out != std::string_view(&in, 1) && in != '\\' && in != '~') return false;
  }
  return true;
}

// Bytes that the page's figures look at: a replacement or a transliteration
// must hold none of them (nor a space, which splits words and URLs).
bool harmless(std::string_view s) {
  return !s.empty() && s.find_first_of("?!:() ") == std::string_view::npos;
}

}  // namespace

Recoder::~Recoder() {
  if (from_utf8_ != kNone) iconv_close(from_utf8_);
  if (from_fallback_ != kNone) iconv_close(from_fallback_);
  if (translit_utf8_ != kNone) iconv_close(translit_utf8_);
  if (translit_fallback_ != kNone) iconv_close(translit_fallback_);
  if (utf8_locale_ != nullptr) freelocale(utf8_locale_);
  if (c_locale_ != nullptr) freelocale(c_locale_);
}

namespace {

// Why iconv_open() refused a conversion of charset: one it does not know,
// or one it could not load (every descriptor taken, no memory).
std::string refusal(const std::string& charset) {
  errno = iconv_open_error();
  if (errno != EMFILE && errno != ENFILE && errno != ENOMEM) return "unknown charset \"" + charset + "\"";
  return "cannot load the conversion of charset \"" + charset + "\": " + std::strerror(errno);
}

}  // namespace

bool Recoder::open(const std::string& to, const std::string& from, std::string& error) {
  to_utf8_ = is_utf8_name(to);
  from_utf8_ = iconv_open(to.c_str(), "UTF-8");
  if (from_utf8_ == kNone) {
    error = refusal(to);
    return false;
  }
  from_fallback_ = iconv_open(to.c_str(), from.c_str());
  if (from_fallback_ == kNone) {
    error = refusal(from);
    return false;
  }
  if (!keeps_ascii(from_utf8_)) {
    error = "charset \"" + to + "\" does not write ASCII as ASCII, as a log must be";
    return false;
  }
  if (!keeps_ascii(from_fallback_)) {
    error = "charset \"" + from + "\" does not read ASCII as ASCII, as a log must be";
    return false;
  }
  std::string translit(to);
  translit.append("//TRANSLIT");
  translit_utf8_ = iconv_open(translit.c_str(), "UTF-8");
  translit_fallback_ = iconv_open(translit.c_str(), from.c_str());
  utf8_locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  c_locale_ = newlocale(LC_CTYPE_MASK, "C", nullptr);
  // The first of these that the target holds; ASCII's "_" else, which
  // splits words like any byte from 0x80 up does.
  static const char* const kCandidates[] = {"\xEF\xBF\xBD", "\xC2\xA4", "\xE2\x96\xA0", "\xC2\xB7"};
  replacement_.assign(1, '_');
  for (const char* candidate : kCandidates) {
    std::string out;
    const char* p = candidate;
    size_t n = std::strlen(candidate);
    iconv(from_utf8_, nullptr, nullptr, nullptr, nullptr);
    if (run(from_utf8_, p, n, out) && harmless(out)) {
      replacement_ = out;
      break;
    }
  }
  return true;
}

void Recoder::substitute(iconv_t cd, const char* p, size_t n) {
  // The rules of transliteration are those of the locale in use at the
  // time of the call: the UTF-8 one knows accented letters, the C one other
  // scripts.
  for (locale_t where : {utf8_locale_, c_locale_}) {
    if (where == nullptr || cd == kNone) continue;
    locale_t before = uselocale(where);
    std::string t;
    const char* from = p;
    size_t left = n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bool done = run(cd, from, left, t);
    uselocale(before);
    if (done && harmless(t)) {
      out_ += t;
      return;
    }
  }
  out_ += replacement_;
}

std::string_view Recoder::convert(std::string_view line, size_t kept) {
  if (is_ascii(line)) return line;
  return convert_piece(line, valid_utf8(line), kept);
}

std::string_view Recoder::convert_piece(std::string_view line, bool utf8, size_t kept) {
  if (is_ascii(line)) return line;
  if (utf8 && to_utf8_) return line;
  iconv_t cd = utf8 ? from_utf8_ : from_fallback_;
  out_.clear();
  const char* p = line.data();
  size_t n = line.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (!run(cd, p, n, out_, kept)) {
    size_t len = utf8 ? utf8_length(static_cast<unsigned char>(*p)) : 1;
    if (len > n) len = n;
    substitute(utf8 ? translit_utf8_ : translit_fallback_, p, len);
    p += len;
    n -= len;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out_.append(p, n);  // past kept: its ASCII bytes as converted, the others unread
  return out_;
}

namespace {

// What each byte past ASCII of CP1252 is in UTF-8, as iconv converts it
// once for all: a line is then converted a byte at a time, at no cost of a
// call per line. Without the C library's CP1252, or for a byte CP1252
// lacks, U+FFFD.
using HighBytes = std::array<std::string, 128>;

HighBytes cp1252_in_utf8() {
  HighBytes utf8;
  utf8.fill("\xEF\xBF\xBD");
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  if (cd == kNone) return utf8;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    const char* p = &in;
    size_t n = 1;
    std::string out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (run(cd, p, n, out) && !out.empty()) utf8[b - 0x80] = out;
  }
  iconv_close(cd);
  return utf8;
}

}  // namespace

std::string_view ToUtf8::convert(std::string_view text, bool by_byte) {
  if (valid_utf8(text)) return text;
  static const HighBytes kHigh = cp1252_in_utf8();
  out_.clear();
  size_t run_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    size_t len = utf8_length(c);
    if (by_byte && len > 1 && valid_utf8(text.substr(i, len))) {
      i += len - 1;
      continue;
    }
    out_.append(text.substr(run_start, i - run_start));
    out_ += kHigh[c - 0x80];
    run_start = i + 1;
  }
  out_.append(text.substr(run_start));
  return out_;
}

int iconv_open_error() {
  int error = errno;
  int probe = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (probe >= 0) {
    ::close(probe);
    return error;
  }
  return errno == EMFILE || errno == ENFILE ? errno : error;
}

}  // namespace loquax
