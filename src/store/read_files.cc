/*
 * Remembers open files by device and inode, whatever path opened them.
 */
#include "store/read_files.h"

#include <sys/stat.h>

namespace loquax {

void ReadFiles::add(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0) ids_.insert({st.st_dev, st.st_ino});
}

}  // namespace loquax
