#include "base/charset.h"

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

// Runs cd over the n bytes at p into out; false when it stops at a byte it
// cannot convert, with p and n then at that byte.
bool run(iconv_t cd, const char*& p, size_t& n, std::string& out) {
  while (n > 0) {
    char buffer[1024];
    char* to = buffer;
    size_t room = sizeof buffer;
    char* from = const_cast<char*>(p);
    size_t done = iconv(cd, &from, &n, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    p = from;
    if (done == static_cast<size_t>(-1) && errno != E2BIG) return false;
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

bool Recoder::open(const std::string& to, const std::string& from, std::string& error) {
  to_utf8_ = is_utf8_name(to);
  from_utf8_ = iconv_open(to.c_str(), "UTF-8");
  if (from_utf8_ == kNone) {
    error = "unknown charset \"" + to + "\"";
    return false;
  }
  from_fallback_ = iconv_open(to.c_str(), from.c_str());
  if (from_fallback_ == kNone) {
    error = "unknown charset \"" + from + "\"";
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

std::string_view Recoder::convert(std::string_view line) {
  if (is_ascii(line)) return line;
  bool utf8 = valid_utf8(line);
  if (utf8 && to_utf8_) return line;
  iconv_t cd = utf8 ? from_utf8_ : from_fallback_;
  out_.clear();
  const char* p = line.data();
  size_t n = line.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (!run(cd, p, n, out_)) {
    size_t len = utf8 ? utf8_length(static_cast<unsigned char>(*p)) : 1;
    if (len > n) len = n;
    substitute(utf8 ? translit_utf8_ : translit_fallback_, p, len);
    p += len;
    n -= len;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out_;
}

}  // namespace loquax
