/*
 * Calls write() until the count is reached, moving past what each call took; a count of zero
 * returns 0 at once.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace loquax {

int write_all(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t wrote = ::write(fd, data + done, n - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

}  // namespace loquax
