/*
 * Streams a file's bytes through one input buffer, inflating gzip members in turn or copying a
 * file that starts with none. After open succeeds, read looks for a member header between members,
 * refills the buffer through more_input and inflates straight into the caller's room. Errors are
 * told by their text, so error must be empty on entry.
 */
#include "import/gzip.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace loquax::import {

namespace {

constexpr unsigned char kMagic[2] = {0x1f, 0x8b};
constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header and trailer

}  // namespace

GzipReader::~GzipReader() {
  if (inflating_) inflateEnd(&z_);
}

bool GzipReader::open(int fd) {
  fd_ = fd;
  in_.reset(new unsigned char[kInput]);
  z_.next_in = in_.get();
  z_.avail_in = 0;
  if (inflateInit2(&z_, kGzipWindow) != Z_OK) return false;
  inflating_ = true;
  return true;
}

bool GzipReader::more_input(std::string& error) {
  if (file_ended_) return false;
  // Untaken bytes move to the front to make room behind them. Callers come with fewer than 2 left,
  // so the read size is above zero and a count of 0 means the file's end.
  if (z_.avail_in > 0 && z_.next_in != in_.get()) std::memmove(in_.get(), z_.next_in, z_.avail_in);
  z_.next_in = in_.get();
  for (;;) {
    ssize_t got = ::read(fd_, in_.get() + z_.avail_in, kInput - z_.avail_in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) file_ended_ = true;
    z_.avail_in += static_cast<uInt>(got);
    return got > 0;
  }
}

bool GzipReader::member_follows(std::string& error) {
  // A read may stop between the two magic bytes, so this goes on until both are there; a single
  // last byte counts as garbage.
  while (z_.avail_in < 2 && more_input(error)) {
  }
  if (!error.empty() || z_.avail_in == 0) return false;
  if (z_.avail_in >= 2 && std::memcmp(z_.next_in, kMagic, 2) == 0) return true;
  trailing_garbage_ = true;
  return false;
}

long GzipReader::read(char* to, size_t room, std::string& error) {
  if (direct_) {
    if (z_.avail_in > 0) {  // what was read to look for a header
      size_t n = z_.avail_in < room ? z_.avail_in : room;
      std::memcpy(to, z_.next_in, n);
      z_.next_in += n;
      z_.avail_in -= static_cast<uInt>(n);
      return static_cast<long>(n);
    }
    for (;;) {
      ssize_t got = ::read(fd_, to, room);
      if (got >= 0) return got;
      if (errno != EINTR) {
        error = std::strerror(errno);
        return -1;
      }
    }
  }
  for (;;) {
    if (!in_member_) {
      bool first = !started_;
      if (!member_follows(error)) {
        if (!error.empty()) return -1;
        // A first look that finds no gzip header: the file is read as it is.
        if (first && trailing_garbage_) {
          // The bytes looked at stay in the buffer, and the direct branch hands them out first.
          trailing_garbage_ = false;
          direct_ = true;
          return read(to, room, error);
        }
        return 0;
      }
      // Resets the inflate state but keeps the input position, where the next member starts.
      if (!first) inflateReset(&z_);
      started_ = in_member_ = true;
    }
    // A member ends with its trailer, so running out of input inside one means truncation.
    if (z_.avail_in == 0 && !more_input(error)) {
      if (error.empty()) error = "unexpected end of compressed data";
      return -1;
    }
    z_.next_out = reinterpret_cast<Bytef*>(to);
    z_.avail_out = static_cast<uInt>(room);
    int r = inflate(&z_, Z_NO_FLUSH);
    long produced = static_cast<long>(room - z_.avail_out);
    if (r == Z_STREAM_END) in_member_ = false;
    else if (r != Z_OK && r != Z_BUF_ERROR) {
      error = z_.msg != nullptr ? z_.msg : "invalid compressed data";
      return -1;
    }
    // A header or an empty member yields nothing; returning 0 would signal the end, so the loop
    // goes on. room must be at least 1.
    if (produced > 0) return produced;
  }
}

}  // namespace loquax::import
