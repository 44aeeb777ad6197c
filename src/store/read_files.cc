#include "store/read_files.h"

#include <sys/stat.h>

namespace loquax {

bool regular_file_id(const std::string& path, FileId& id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

void ReadFiles::add(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0) ids_.insert({st.st_dev, st.st_ino});
}

}  // namespace loquax
