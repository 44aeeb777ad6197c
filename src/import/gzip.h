// A gzip-compressed file read as the bytes it holds, member after member,
// as gzip -d reads it: bytes after the last member that start no other are
// left out with a warning (gzip's "trailing garbage ignored"), and a file
// that is not compressed at all is read as it is.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>

namespace loquax::import {

class GzipReader {
 public:
  GzipReader() = default;
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Starts reading the file open on fd, which stays the caller's; false
  // when zlib cannot be had.
  bool open(int fd);

  // At most room bytes of what the file holds into to; their count, 0 at
  // its end, -1 on a read error or damaged data (error set).
  long read(char* to, size_t room, std::string& error);

  // Whether bytes that start no member were left out after the last one.
  bool trailing_garbage() const { return trailing_garbage_; }

 private:
  // Reads more of the file behind what zlib has not taken; false at its end
  // or on an error (error set).
  bool more_input(std::string& error);
  // After a member (or at the start): whether another one starts, reading
  // enough to tell; false at the end, with trailing_garbage_ set.
  bool member_follows(std::string& error);

  static constexpr size_t kInput = size_t{1} << 17;

  int fd_ = -1;
  z_stream z_ = {};
  bool inflating_ = false;  // z_ holds a stream that needs inflateEnd
  bool direct_ = false;     // not compressed: copied as it is
  bool started_ = false;  // a member was found
  bool in_member_ = false;
  bool file_ended_ = false;
  bool trailing_garbage_ = false;
  std::unique_ptr<unsigned char[]> in_;
};

}  // namespace loquax::import
