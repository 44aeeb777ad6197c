/*
 * Lets a library write a file by path without exposing it half done: open() creates a hidden file
 * in the target's directory, the caller writes through temp(), and place() flushes it and renames
 * it over the target. A non-empty temp_ marks a hidden file still owned, which the destructor
 * deletes. refused_beside() separately checks that an output path does not collide with the
 * archive.
 */
#include "import/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_calls.h"
#include "base/file_id.h"
#include "base/new_file.h"
#include "base/removal_on_signal.h"

namespace loquax::import {

namespace {

// "a.db" gives ".", "/a.db" gives "/" and "/d/a.db" gives "/d".
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string failure(const std::string& path, int error) {
  return "cannot write \"" + path + "\": " + std::strerror(error);
}

}  // namespace

NewFile::~NewFile() { remove(); }

void NewFile::remove() {
  // Empty before open() succeeds and after place() does, so a placed file is never unlinked here.
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  ::unlink((temp_ + "-journal").c_str());
  for (int& slot : removals_) {
    cancel_removal(slot);
    slot = -1;
  }
  temp_.clear();
}

bool NewFile::open(const std::string& path, const std::string& copied, std::string& error) {
  path_ = path;
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = "cannot write \"" + path + "\": it names a directory";
    return false;
  }
  // With the name cut at 200 bytes, a seven-digit pid and "-journal" make 221, within the usual
  // limit of 255.
  std::string temp = directory_of(path) + "/." + name.substr(0, 200) + "." + std::to_string(::getpid()) + ".new";
  // Registered before they exist, so that no signal finds them unregistered.
  removals_[0] = remove_on_signal(temp);
  removals_[1] = remove_on_signal(temp + "-journal");
  struct stat like;
  bool has_like = ::stat(path.c_str(), &like) == 0 || ::stat(copied.c_str(), &like) == 0;
  int fd = create_new_file(temp, O_WRONLY, has_like && S_ISREG(like.st_mode) ? &like : nullptr);
  if (fd < 0) {
    error = failure(path, errno);
    // remove() would return early, as temp_ is still empty, so the slots are released here.
    for (int& slot : removals_) cancel_removal(slot), slot = -1;
    return false;
  }
  ::close(fd);
  temp_ = temp;
  return true;
}

bool NewFile::place(bool replace, std::string& error) {
  int fd = file_calls().open(temp_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  bool flushed = fd >= 0 && file_calls().fsync(fd) == 0;
  // Saved because close() may overwrite errno.
  int flush_error = errno;
  if (fd >= 0) ::close(fd);
  if (!flushed) {
    error = failure(path_, flush_error);
    remove();
    return false;
  }
  int placed = replace ? file_calls().rename(temp_.c_str(), path_.c_str()) : (rename_new(temp_, path_) ? 0 : -1);
  if (placed != 0) {
    error = errno == EEXIST ? "cannot write \"" + path_ + "\": it exists (a repair writes a new file only)"
                            : failure(path_, errno);
    remove();
    return false;
  }
  for (int& slot : removals_) cancel_removal(slot), slot = -1;
  temp_.clear();
  // A rename lasts through a power cut only once the directory is flushed; by now the new file
  // already stands at path_.
  int dir = ::open(directory_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = dir >= 0 && file_calls().fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  if (!synced) {
    error = "wrote \"" + path_ + "\", but its directory could not be flushed: it may not outlast a power cut";
    return false;
  }
  return true;
}

std::string refused_beside(const std::string& output, const std::string& archive) {
  FileId a, o;
  // Compares the files themselves, so a hard link to the archive is caught too.
  if (regular_file_id(archive, a) && regular_file_id(output, o) && a == o) return "it is the archive";
  std::error_code ec;
  // Made absolute first: of a relative path none of whose parts exists,
  // weakly_canonical() gives the path as it is.
  std::filesystem::path out = std::filesystem::weakly_canonical(std::filesystem::absolute(output, ec), ec);
  if (ec) return "";
  std::filesystem::path db = std::filesystem::weakly_canonical(std::filesystem::absolute(archive, ec), ec);
  if (ec) return "";
  // Paths are compared as well because these files may not exist yet: for "/d/a.db", "/d/a.db-wal"
  // is refused.
  for (const char* side : {"", "-journal", "-wal", "-shm"}) {
    if (out == std::filesystem::path(db.string() + side)) {
      return *side == '\0' ? "it is the archive" : "it is a file that SQLite keeps beside the archive";
    }
  }
  return "";
}

}  // namespace loquax::import
