#include "support/faulty_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace loquax::test {

namespace {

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

}  // namespace

FaultyCalls::FaultyCalls() : saved_(file_calls()) {
  active = this;
  file_calls() = {faulty_open, faulty_fsync, faulty_rename};
}

FaultyCalls::~FaultyCalls() {
  file_calls() = saved_;
  active = nullptr;
}

}  // namespace loquax::test
