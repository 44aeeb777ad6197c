// The page writer: a buffered page file that remembers whether every byte
// reached it, and the escaping of texts taken from logs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "base/file_replacement.h"

namespace loquax {

class PageWriter {
 public:
  PageWriter() = default;
  ~PageWriter();  // gives the page up, as a failure leaves it (see FileReplacement)
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Starts the page at path (see FileReplacement::open); false when it cannot.
  bool open(const std::string& path);
  // Writes s unchanged.
  void put(std::string_view s);
  // Writes a formatted text.
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Makes the page a UTF-8 page (see printhtml), or not.
  void set_utf8(bool utf8) { utf8_ = utf8; }
  bool utf8() const { return utf8_; }
  // Text of a UTF-8 page (see page_text()), valid until the next call.
  std::string_view as_utf8(std::string_view text);
  // Writes what is buffered and puts the page in place; false when any
  // write, the close or the replacement failed (the old page then stays,
  // unless it is written in place).
  bool close();
  // The errno of what made close() fail.
  int error() const { return error_; }

 private:
  void flush();
  void write(const char* data, size_t n);

  FileReplacement file_;
  bool open_ = false;
  bool failed_ = false;
  int error_ = 0;  // of the first write that failed, or of the commit
  bool utf8_ = false;
  ToUtf8 to_utf8_;
  std::string text_;
  size_t used_ = 0;
  char buf_[1 << 16];
};

// A text of a UTF-8 page: in UTF-8 (see ToUtf8), without the two code
// points XML forbids (U+FFFE, U+FFFF); text itself when nothing changes,
// else a view of buffer.
std::string_view page_text(ToUtf8& to_utf8, std::string_view text, std::string& buffer);

// Writes a text taken from a log: "&", "<" and ">" as entities, control
// bytes other than tab dropped (no XML document may hold them); on a UTF-8
// page as page_text() makes it.
void printhtml(PageWriter& out, std::string_view text);

// The same for an attribute value, where '"' becomes "&quot;" as well.
void printattr(PageWriter& out, std::string_view text);

// What printhtml and printattr write, as a string for a format to take.
std::string html_text(std::string_view text, bool utf8 = false);
std::string html_attribute(std::string_view text, bool utf8 = false);

}  // namespace loquax
