/*
 * Keeps one process-wide table of system calls, alterable through the returned reference.
 */
#include "base/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace loquax {

namespace {

// ::open is variadic, so its address does not fit the table's three-argument pointer.
int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

FileCalls& file_calls() {
  static FileCalls calls = {system_open, ::fsync, ::rename, ::read, ::pread};
  return calls;
}

}  // namespace loquax
