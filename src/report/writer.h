// The page writer: a buffered page file that remembers whether every byte
// reached it, and the escaping of texts taken from logs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
  // Writes what is buffered and puts the page in place; false when any
  // write, the close or the replacement failed (the old page then stays,
  // unless it is written in place).
  bool close();

 private:
  void flush();

  FileReplacement file_;
  bool open_ = false;
  bool failed_ = false;
  size_t used_ = 0;
  char buf_[1 << 16];
};

// Writes a text taken from a log: "&", "<" and ">" as entities, control
// bytes other than tab dropped (no XML document may hold them).
void printhtml(PageWriter& out, std::string_view text);

// The same for an attribute value, where '"' becomes "&quot;" as well.
void printattr(PageWriter& out, std::string_view text);

// What printhtml and printattr write, as a string for a format to take.
std::string html_text(std::string_view text);
std::string html_attribute(std::string_view text);

}  // namespace loquax
