// Text of the logs to the charset of the page: lines that are valid UTF-8
// read as UTF-8, the others in a fallback charset (CP1252 by default),
// converted through iconv; what the target cannot hold is transliterated
// where iconv can, else replaced by a character that changes no figure of
// the page.
#pragma once

#include <iconv.h>
#include <locale.h>

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace loquax {

class Recoder {
 public:
  Recoder() = default;
  ~Recoder();
  Recoder(const Recoder&) = delete;
  Recoder& operator=(const Recoder&) = delete;

  // False, with error set, when iconv knows one of the two charsets not, or
  // one of them does not hold ASCII as ASCII (UTF-16, UTF-32, EBCDIC).
  bool open(const std::string& to, const std::string& from, std::string& error);

  // The line in the target charset: line itself when nothing changes,
  // otherwise a view of a buffer valid until the next call. Only about the
  // first kept bytes of the result are converted: the bytes after them are
  // those of line, which ASCII-compatible charsets share in ASCII.
  std::string_view convert(std::string_view line, size_t kept = std::string::npos);
  // A piece of a line that was (utf8) or was not valid UTF-8 as a whole,
  // converted as convert() converts that line.
  std::string_view convert_piece(std::string_view piece, bool utf8, size_t kept = std::string::npos);

  // What stands for a character that the target cannot hold.
  const std::string& replacement() const { return replacement_; }

 private:
  // Appends one character of the source (n bytes at p), refused by the
  // plain conversion, as transliterated by cd or replaced.
  void substitute(iconv_t cd, const char* p, size_t n);

  bool to_utf8_ = false;
  iconv_t from_utf8_ = reinterpret_cast<iconv_t>(-1);
  iconv_t from_fallback_ = reinterpret_cast<iconv_t>(-1);
  iconv_t translit_utf8_ = reinterpret_cast<iconv_t>(-1);
  iconv_t translit_fallback_ = reinterpret_cast<iconv_t>(-1);
  locale_t utf8_locale_ = nullptr;
  locale_t c_locale_ = nullptr;
  std::string replacement_;
  std::string out_;
};

// Text for a UTF-8 page: text that is UTF-8 as it is, any other read as
// CP1252 (as loquax-import --from-charset CP1252 reads a line that is not
// UTF-8), a byte that CP1252 lacks becoming U+FFFD.
class ToUtf8 {
 public:
  // The text in UTF-8: text itself when nothing changes, otherwise a view
  // of a buffer valid until the next call. With by_byte, the characters of
  // a text that is not UTF-8 stay as they are, and only the bytes that are
  // part of none are read as CP1252.
  std::string_view convert(std::string_view text, bool by_byte = false);

 private:
  std::string out_;
};

// The errno of an iconv_open() that just failed, as it stands, but EMFILE
// or ENFILE when no descriptor is left: the C library then cannot load the
// converter and says EINVAL, as of a charset it does not have.
int iconv_open_error();

}  // namespace loquax
