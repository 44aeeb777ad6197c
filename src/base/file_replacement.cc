#include "base/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_calls.h"

namespace loquax {

namespace {

constexpr int kMaxLinks = 40;                   // the kernel's own limit on a chain of links
constexpr long kProcMagic = 0x9fa0;             // the file system type of /proc
constexpr size_t kNameKept = 200;               // of the page's name in the new file's name

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool in_proc(const std::string& directory) {
  struct statfs fs;
  return ::statfs(directory.c_str(), &fs) == 0 && fs.f_type == kProcMagic;
}

// The file a chain of symbolic links from path ends in. False when the chain
// runs through /proc, whose links (/dev/stdout, /dev/fd/N) stand for open
// descriptors rather than files to replace, or cannot be followed: the page
// is then opened by its own name, and open() reports what is wrong with it.
bool follow_links(std::string path, std::string& file) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      file = path;
      return true;
    }
    std::string directory = directory_of(path);
    if (in_proc(directory)) return false;
    std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;  // changed meanwhile
    std::string link(target.data(), static_cast<size_t>(n));
    path = link[0] == '/' ? link : directory + "/" + link;
  }
  return false;
}

// Flushes the directory's entries, so that a rename in it outlasts a power
// cut. A directory that cannot be opened for reading, or a file system that
// keeps no directory to flush, leaves nothing to be done.
bool sync_directory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = file_calls().fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::open_in_place(const std::string& path) {
  fd_ = file_calls().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool FileReplacement::open(const std::string& path) {
  discard();
  std::string file;
  if (!follow_links(path, file)) return open_in_place(path);
  struct stat old;
  bool exists = ::stat(file.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return open_in_place(path);
  if (exists && !S_ISREG(old.st_mode)) return open_in_place(path);
  // A page that may not be written stays, as when it was opened for writing.
  if (exists && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return false;
  size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (name.empty()) return open_in_place(path);
  // A hidden name beside the page, short enough for any file system and
  // unique to this run.
  std::string stem = directory_of(file) + "/." + name.substr(0, kNameKept) + "." +
                     std::to_string(::getpid()) + "-";
  for (int n = 0; n < 100 && fd_ < 0; ++n) {
    std::string candidate = stem + std::to_string(n);
    fd_ = file_calls().open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) temp_ = candidate;
    else if (errno != EEXIST) break;
  }
  if (fd_ < 0) return open_in_place(path);  // the directory refuses a new file
  if (exists) {
    // The old owner and group where that is allowed, then the old
    // permission bits, which a change of owner may clear.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      int kept = ::fchown(fd_, old.st_uid, old.st_gid);  // refused without privilege: the page is then ours
      (void)kept;
    }
    ::fchmod(fd_, old.st_mode & 07777);
  }
  target_ = file;
  return true;
}

bool FileReplacement::commit() {
  if (fd_ < 0) return false;
  bool ok = temp_.empty() || file_calls().fsync(fd_) == 0;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (temp_.empty()) return ok;
  if (ok && file_calls().rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return sync_directory(directory_of(target_));
  }
  discard();
  return false;
}

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace loquax
