/*
 * Identifies files by device and inode, so that different paths to one file compare equal; a file
 * that may not exist yet is identified by its directory and last name.
 */
#include "base/file_id.h"

#include <sys/stat.h>

namespace loquax {

namespace {

bool regular(const struct stat& st, FileId& id) {
  if (!S_ISREG(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

bool regular_file_id(const std::string& path, FileId& id) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && regular(st, id);
}

bool regular_file_id(int fd, FileId& id) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && regular(st, id);
}

bool file_place(const std::string& path, FilePlace& place) {
  size_t slash = path.rfind('/');
  // "a.db" gives ".", "/a.db" gives "/" and "logs/a.db" gives "logs"; without its own case, the
  // root would come out empty.
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (place.name.empty() || place.name == "." || place.name == "..") return false;
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  place.directory = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace loquax
