#include "base/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/file_calls.h"
#include "base/new_file.h"
#include "base/removal_on_signal.h"
#include "base/write_all.h"

namespace loquax {

namespace {

constexpr int kMaxLinks = 40;                   // the kernel's own limit on a chain of links
constexpr long kProcMagic = 0x9fa0;             // the file system type of /proc
constexpr size_t kNameKept = 200;               // of the file's name in the new file's name
constexpr int kNewNames = 100;                  // new names tried for one file
constexpr std::string_view kJournal = "-journal";  // SQLite's beside a database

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
// descriptors rather than files to replace, or cannot be followed: the file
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

// Whether tail, what follows ".NAME." in a new file's name, is "PID-N" as
// open() writes it; pid is then the PID.
bool new_name_tail(std::string_view tail, pid_t& pid) {
  size_t dash = tail.find('-');
  if (dash == 0 || dash > 9 || dash == std::string_view::npos || tail[0] == '0') return false;
  std::string_view n = tail.substr(dash + 1);
  if (n.empty() || n.size() > 2 || (n.size() == 2 && n[0] == '0')) return false;
  for (std::string_view digits : {tail.substr(0, dash), n}) {
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
    }
  }
  pid = static_cast<pid_t>(std::strtol(std::string(tail.substr(0, dash)).c_str(), nullptr, 10));
  return true;
}

// Whether the process that a new file's name holds may still write it: it
// exists, and is not this one (which writes no file twice at once; one of
// its own is locked).
bool writer_may_live(pid_t pid) { return pid != ::getpid() && (::kill(pid, 0) == 0 || errno != ESRCH); }

// Removes the new files for `name` that runs killed outright left in
// directory: only names of the pattern open() gives, only of processes that
// no longer exist, and only files that no writer holds locked (a writer on
// another host of a shared directory does).
void remove_left_behind(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  std::string prefix = "." + name + ".";
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view found = entry->d_name;
    if (!found.starts_with(prefix)) continue;
    std::string_view tail = found.substr(prefix.size());
    // SQLite's journal beside a new archive: gone with its file, or once
    // its file is.
    bool journal = tail.ends_with(kJournal);
    if (journal) tail.remove_suffix(kJournal.size());
    pid_t pid = 0;
    if (!new_name_tail(tail, pid) || writer_may_live(pid)) continue;
    std::string path = directory + "/" + std::string(found);
    if (journal) {
      struct stat st;
      if (::lstat(path.substr(0, path.size() - kJournal.size()).c_str(), &st) != 0 && errno == ENOENT) {
        ::unlink(path.c_str());
      }
      continue;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlink(path.c_str());
      ::unlink((path + std::string(kJournal)).c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// A file for the bytes of a file written in place at commit(), gone from
// its directory from the start: in TMPDIR (or /tmp), else in memory.
int staging_file() {
  const char* tmp = std::getenv("TMPDIR");
  int fd = ::open(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::memfd_create("loquax-staging", MFD_CLOEXEC);
  return fd;
}

bool lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    // A file system without locks is written unlocked, as before locks.
    if (errno != EINTR) return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
  }
  return true;
}

// Copies what was written to from, from its start, into to.
bool copy_all(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return false;
  std::vector<char> buf(size_t{1} << 20);
  for (;;) {
    ssize_t n = ::read(from, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (int e = write_all(to, buf.data(), static_cast<size_t>(n)); e != 0) {
      errno = e;
      return false;
    }
  }
}

// Closes fd, keeping errno as it was.
void close_quietly(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::open_streamed(const std::string& path) {
  fd_ = file_calls().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool FileReplacement::open_in_place(const std::string& file) {
  in_place_ = file_calls().open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (in_place_ < 0) return false;
  fd_ = staging_file();
  if (fd_ >= 0) return true;
  close_quietly(in_place_);
  in_place_ = -1;
  return false;
}

bool FileReplacement::open(const std::string& path) {
  discard();
  std::string file;
  if (!follow_links(path, file)) return open_streamed(path);
  struct stat old;
  bool exists = ::stat(file.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return open_streamed(path);
  if (exists && !S_ISREG(old.st_mode)) return open_streamed(path);
  // A file that may not be written stays, as when it was opened for writing.
  if (exists && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return false;
  size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (name.empty()) return open_streamed(path);
  // A hidden name beside the file, short enough for any file system and
  // unique to this run.
  std::string directory = directory_of(file);
  std::string kept = name.substr(0, kNameKept);
  remove_left_behind(directory, kept);
  std::string stem = directory + "/." + kept + "." + std::to_string(::getpid()) + "-";
  for (int n = 0; n < kNewNames && fd_ < 0; ++n) {
    std::string candidate = stem + std::to_string(n);
    // Registered before it exists, so that no signal finds it unregistered.
    removal_ = remove_on_signal(candidate);
    fd_ = create_new_file(candidate, O_WRONLY, exists ? &old : nullptr);
    if (fd_ >= 0) {
      temp_ = candidate;
      break;
    }
    int refused = errno;
    cancel_removal(removal_);
    removal_ = -1;
    errno = refused;
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    // Only a directory that refuses new files may have the file written in
    // place; a disk without inodes, a quota, names all taken leave it be.
    if (errno == EACCES || errno == EPERM || errno == EROFS) return open_in_place(file);
    return false;
  }
  ::flock(fd_, LOCK_EX | LOCK_NB);  // a writer's own, which keeps a later run from taking the file for one left behind
  target_ = file;
  return true;
}

bool FileReplacement::commit_in_place() {
  bool ok;
  {
    SignalsHeld held;  // a file cut by a stop is what writing in place must not leave
    ok = lock(in_place_) && ::ftruncate(in_place_, 0) == 0 && copy_all(fd_, in_place_) &&
         file_calls().fsync(in_place_) == 0;
    if (::close(in_place_) != 0) ok = false;
    in_place_ = -1;
  }
  close_quietly(fd_);
  fd_ = -1;
  return ok;
}

bool FileReplacement::commit() { return commit(true); }

bool FileReplacement::commit_new() {
  if (fd_ >= 0 && temp_.empty()) {
    discard();
    errno = EEXIST;
    return false;
  }
  return commit(false);
}

bool FileReplacement::commit(bool replace) {
  if (fd_ < 0) return false;
  if (in_place_ >= 0) return commit_in_place();
  bool ok = temp_.empty() || file_calls().fsync(fd_) == 0;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (temp_.empty()) return ok;
  if (ok && (replace ? file_calls().rename(temp_.c_str(), target_.c_str()) == 0 : rename_new(temp_, target_))) {
    cancel_removal(removal_);
    removal_ = -1;
    temp_.clear();
    return sync_directory(directory_of(target_));
  }
  discard();
  return false;
}

void FileReplacement::discard() {
  int saved = errno;  // of the failure that gives the file up
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (in_place_ >= 0) ::close(in_place_);
  in_place_ = -1;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    ::unlink((temp_ + std::string(kJournal)).c_str());
  }
  cancel_removal(removal_);
  removal_ = -1;
  temp_.clear();
  errno = saved;
}

}  // namespace loquax
