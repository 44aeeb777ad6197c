// The calls of the system by which files are read and replaced, gathered
// so that tests can make them fail as a full, quota-bound or failing disk
// does.
#pragma once

#include <sys/types.h>

namespace loquax {

struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  ssize_t (*read)(int fd, void* into, size_t n);
  ssize_t (*pread)(int fd, void* into, size_t n, off_t offset);
};

// The calls in use: the system's own, unless a test put others in.
FileCalls& file_calls();

}  // namespace loquax
