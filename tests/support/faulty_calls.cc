/*
 * Swaps the table behind file_calls() for wrappers that first ask the live FaultyCalls object
 * whether to fail. A nonzero answer becomes errno and a -1 return in place of the real call; zero
 * passes the arguments on unchanged. The destructor puts the saved table back.
 */
#include "support/faulty_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace loquax::test {

namespace {

// The wrappers take no object argument, so they reach the test's hooks through this pointer; it
// serves one object at a time.
FaultyCalls* active = nullptr;

int faulty_open(const char* path, int flags, mode_t mode) {
  if (int e = active->open_fails(path, flags); e != 0) {
    errno = e;
    return -1;
  }
  return ::open(path, flags, mode);
}

int faulty_fsync(int fd) {
  if (int e = active->sync_fails(fd); e != 0) {
    errno = e;
    return -1;
  }
  return ::fsync(fd);
}

int faulty_rename(const char* from, const char* to) {
  if (int e = active->rename_fails(from); e != 0) {
    errno = e;
    return -1;
  }
  return ::rename(from, to);
}

ssize_t faulty_read(int fd, void* into, size_t n) {
  // Seeking by 0 from the current position reports the offset without moving it.
  if (int e = active->read_fails(fd, ::lseek(fd, 0, SEEK_CUR)); e != 0) {
    errno = e;
    return -1;
  }
  return ::read(fd, into, n);
}

ssize_t faulty_pread(int fd, void* into, size_t n, off_t offset) {
  if (int e = active->read_fails(fd, offset); e != 0) {
    errno = e;
    return -1;
  }
  return ::pread(fd, into, n, offset);
}

}  // namespace

FaultyCalls::FaultyCalls() : saved_(file_calls()) {
  active = this;
  file_calls() = {faulty_open, faulty_fsync, faulty_rename, faulty_read, faulty_pread};
}

FaultyCalls::~FaultyCalls() {
  file_calls() = saved_;
  active = nullptr;
}

}  // namespace loquax::test
