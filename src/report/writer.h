// The page writer: a buffered file that remembers whether every byte
// reached the disk, and the escaping of texts taken from logs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace loquax {

class PageWriter {
 public:
  PageWriter() = default;
  ~PageWriter();  // writes what is buffered and closes, as a failure would leave it
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Creates or truncates the file at path; false when it cannot.
  bool open(const std::string& path);
  // Writes s unchanged.
  void put(std::string_view s);
  // Writes a formatted text.
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Writes what is buffered and closes; false when any write or the close
  // failed.
  bool close();

 private:
  void flush();

  int fd_ = -1;
  bool failed_ = false;
  size_t used_ = 0;
  char buf_[1 << 16];
};

// Writes a text taken from a log: "&", "<" and ">" as entities, control
// bytes other than tab dropped (no XML document may hold them).
void printhtml(PageWriter& out, std::string_view text);

// The same for an attribute value, where '"' becomes "&quot;" as well.
void printattr(PageWriter& out, std::string_view text);

}  // namespace loquax
