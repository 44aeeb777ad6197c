#include "base/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_calls.h"

namespace loquax {

namespace {

// The group a new file at path gets: the directory's where it is set-group-ID,
// else the process's.
gid_t group_of_new_file(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::stat(directory.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0) return st.st_gid;
  return ::getegid();
}

}  // namespace

int create_new_file(const std::string& path, int flags, const struct stat* like) {
  int open_flags = flags | O_CREAT | O_EXCL | O_CLOEXEC;
  if (like == nullptr) return file_calls().open(path.c_str(), open_flags, 0666);
  // Bits of the group and of others are granted to whoever owns the file,
  // so they wait for like's owner and group where those are not the new
  // file's from birth.
  mode_t bits = like->st_mode & 0777;
  bool other_owner = like->st_uid != ::geteuid() || like->st_gid != group_of_new_file(path);
  int fd = file_calls().open(path.c_str(), open_flags, other_owner ? bits & 0700 : bits);
  if (fd < 0) return -1;
  if (other_owner) {
    int kept_owner = ::fchown(fd, like->st_uid, like->st_gid);  // refused without privilege: the file is then ours
    (void)kept_owner;
  }
  // The exact bits: the umask may have taken some, a change of owner clears
  // the set-ID ones. A file system that keeps no bits refuses, and the file
  // stays as narrow as it was born.
  int kept_bits = ::fchmod(fd, like->st_mode & 07777);
  (void)kept_bits;
  return fd;
}

bool rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename so links the file, which fails just as
  // well where a file is.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace loquax
