// Faults put under the file replacement for the length of a test: the
// system's calls, but for those a test makes fail as a full, quota-bound or
// failing disk does.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "base/file_calls.h"

namespace loquax::test {

class FaultyCalls {
 public:
  // Until the object goes, open() of a path that fails(path, flags) is
  // refused with that errno (0 lets it through); fsync() and rename()
  // likewise with sync_fails(fd) and rename_fails(from), read() and
  // pread() with read_fails(fd, offset) (offset the file's own for read()).
  FaultyCalls();
  ~FaultyCalls();
  FaultyCalls(const FaultyCalls&) = delete;
  FaultyCalls& operator=(const FaultyCalls&) = delete;

  std::function<int(const std::string& path, int flags)> open_fails = [](const std::string&, int) { return 0; };
  std::function<int(int fd)> sync_fails = [](int) { return 0; };
  std::function<int(const std::string& from)> rename_fails = [](const std::string&) { return 0; };
  std::function<int(int fd, off_t offset)> read_fails = [](int, off_t) { return 0; };

 private:
  FileCalls saved_;
};

}  // namespace loquax::test
