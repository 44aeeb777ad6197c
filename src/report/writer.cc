/*
 * Collects a page in a 64 KiB buffer, writes it to a FileReplacement, and escapes log texts on
 * their way in. A page goes through open(), any number of put() and printf() calls, then close().
 * A failed write is remembered rather than reported at once, so callers print on unchecked and
 * learn the outcome from close(). The escaping works from one table per context, after any
 * conversion to UTF-8.
 */
#include "report/writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/write_all.h"

namespace loquax {

PageWriter::~PageWriter() {
  // close() clears open_, so only a page opened and never closed is discarded here.
  if (!open_) return;
  flush();
  file_.discard();
}

bool PageWriter::open(const std::string& path) {
  open_ = file_.open(path);
  failed_ = false;
  error_ = open_ ? 0 : errno;
  used_ = 0;
  return open_;
}

void PageWriter::flush() {
  write(buf_, used_);
  used_ = 0;
}

void PageWriter::write(const char* data, size_t n) {
  // After a failure nothing more is written, so error_ keeps the first cause.
  if (failed_) return;
  error_ = write_all(file_.fd(), data, n);
  failed_ = error_ != 0;
}

void PageWriter::put(std::string_view s) {
  if (s.empty()) return;
  // With 65000 bytes used, 536 are free: a text of 600 flushes first and then starts the buffer
  // anew. One as large as the whole buffer goes straight out, after the flush that keeps the
  // order.
  if (s.size() > sizeof buf_ - used_) {
    flush();
    if (s.size() >= sizeof buf_) {
      write(s.data(), s.size());
      return;
    }
  }
  std::memcpy(buf_ + used_, s.data(), s.size());
  used_ += s.size();
}

void PageWriter::printf(const char* fmt, ...) {
  char small[4096];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf() uses up ap, so formatting a second time needs its own copy.
  va_copy(again, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    put({small, static_cast<size_t>(n)});
  } else if (n > 0) {
    // n leaves out the closing NUL: a text of 4096 bytes does not fit small and needs 4097 here.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, again);
    put({big.data(), static_cast<size_t>(n)});
  }
  va_end(again);
}

bool PageWriter::close() {
  flush();
  open_ = false;
  if (failed_) {
    file_.discard();
    return false;
  }
  if (file_.commit()) return true;
  // EIO stands in when the commit left no errno, so error() is not 0 after a failure.
  error_ = errno != 0 ? errno : EIO;
  return false;
}

namespace {

// What each byte becomes: nullptr keeps it, "" drops it.
using Escapes = std::array<const char*, 256>;

constexpr Escapes make_escapes(bool attribute) {
  Escapes t{};
  for (int c = 0; c < 0x20; ++c) t[c] = "";
  t['\t'] = nullptr;
  t[0x7f] = "";
  t['&'] = "&amp;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  if (attribute) t['"'] = "&quot;";
  return t;
}

constexpr Escapes kText = make_escapes(false);
constexpr Escapes kAttribute = make_escapes(true);

// Hands put the runs of text kept and the replacements, in order.
template <class Put>
void escape(Put&& put, std::string_view text, const Escapes& table) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the cast, a byte above 0x7f would be a negative index where char is signed.
    const char* e = table[static_cast<unsigned char>(text[i])];
    if (e == nullptr) continue;
    // For "a<b" this hands over "a", then "&lt;", and the last put after the loop gives "b".
    put(text.substr(run, i - run));
    put(std::string_view(e));
    run = i + 1;
  }
  put(text.substr(run));
}

std::string escaped(std::string_view text, const Escapes& table, bool utf8) {
  ToUtf8 to_utf8;
  std::string buffer, out;
  if (utf8) text = page_text(to_utf8, text, buffer);
  escape([&out](std::string_view s) { out.append(s); }, text, table);
  return out;
}

// Where U+FFFE or U+FFFF starts in the UTF-8 text, or npos.
size_t forbidden_at(std::string_view text, size_t from) {
  for (size_t at = text.find("\xEF\xBF", from); at != std::string_view::npos; at = text.find("\xEF\xBF", at + 1)) {
    if (at + 2 < text.size() && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view page_text(ToUtf8& to_utf8, std::string_view text, std::string& buffer) {
  text = to_utf8.convert(text);
  size_t at = forbidden_at(text, 0);
  if (at == std::string_view::npos) return text;
  // The result is built apart and swapped in at the end, so text may itself be a view of buffer.
  std::string kept;
  for (size_t from = 0; from < text.size(); at = forbidden_at(text, from)) {
    if (at == std::string_view::npos) at = text.size();
    kept.append(text.substr(from, at - from));
    // Both code points take three bytes in UTF-8. After the last run this passes the end of text,
    // which ends the loop.
    from = at + 3;
  }
  buffer.swap(kept);
  return buffer;
}

std::string_view PageWriter::as_utf8(std::string_view text) { return page_text(to_utf8_, text, text_); }

void printhtml(PageWriter& out, std::string_view text) {
  if (out.utf8()) text = out.as_utf8(text);
  escape([&out](std::string_view s) { out.put(s); }, text, kText);
}

void printattr(PageWriter& out, std::string_view text) {
  if (out.utf8()) text = out.as_utf8(text);
  escape([&out](std::string_view s) { out.put(s); }, text, kAttribute);
}

std::string html_text(std::string_view text, bool utf8) { return escaped(text, kText, utf8); }

std::string html_attribute(std::string_view text, bool utf8) { return escaped(text, kAttribute, utf8); }

}  // namespace loquax
