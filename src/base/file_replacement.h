// A file replaced whole: a file that is a regular one, or none yet, is
// written to a new file beside it that replaces it only once complete, so
// that a failure, a stopped run or a concurrent run never leaves half of it
// (loquax's pages, loquax-import's logs). Devices, FIFOs and the process's
// own descriptors (/dev/stdout) are written in place.
#pragma once

#include <string>

namespace loquax {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // discards what was not committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Prepares to write the file at path: a symbolic link is followed to the
  // file it names, which gets the new file's place and keeps its owner and
  // permission bits, the new file born with them (see create_new_file()).
  // New files that processes gone left beside it under the names of new
  // files for it are removed first. Where the directory refuses a new
  // file (EACCES, EPERM, EROFS) an existing file is written in place, but
  // only at commit(): until then the bytes go to a temporary file
  // elsewhere. SIGTERM, SIGINT and SIGHUP remove the new file before they
  // end the process. False with errno set when the file can be neither
  // replaced nor opened, or exists and may not be written; any failure but
  // a directory's refusal (a full disk of inodes, a quota) leaves the file
  // untouched.
  bool open(const std::string& path);

  // Descriptor the file's bytes are written to.
  int fd() const { return fd_; }

  // Makes the file the one on disk: a new file is flushed to the device,
  // renamed over the old one, and the directory flushed too, so that the
  // rename outlasts a power cut. False when the flush of the file, the close
  // or the rename failed; the new file is then removed and the old one left
  // as it was. False too when the directory could not be flushed after the
  // rename: the new file then stands, but may not outlast a power cut. A
  // file written in place is locked, truncated and written from the
  // temporary file with those signals held, so that overlapping runs write
  // it one after the other.
  bool commit();

  // As commit(), but never over a file: a file that appeared at the name
  // since open() (a run that made the same new archive) stays, and this
  // one is given up, false with errno EEXIST. So too for a file written in
  // place or streamed, which is no new file.
  bool commit_new();

  // The name of the new file while it is written, under which a library
  // that opens files by name (SQLite) may write it too; empty when there is
  // none (a file written in place or streamed).
  const std::string& new_path() const { return temp_; }

  // Gives the file up: a new or temporary file is removed (with the
  // journal SQLite may have left beside a new archive) and the old one
  // left as it was; a device or FIFO written in place is closed as it
  // stands.
  void discard();

 private:
  // A device, a FIFO or a descriptor of the process: written as it comes.
  bool open_streamed(const std::string& path);
  // A file in a directory that refuses new ones.
  bool open_in_place(const std::string& file);
  bool commit_in_place();
  bool commit(bool replace);

  int fd_ = -1;
  int in_place_ = -1;   // the file written in place at commit(), fd_ then a temporary file
  std::string temp_;    // the new file's name, empty unless there is one
  std::string target_;  // the file it replaces
  int removal_ = -1;    // the new file's slot for removal on a signal
};

}  // namespace loquax
