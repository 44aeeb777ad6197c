// A file replaced whole: a file that is a regular one, or none yet, is
// written to a new file beside it that replaces it only once complete, so
// that a failure or a concurrent run never leaves half of it (loquax's
// pages, loquax-import's logs). Devices, FIFOs and the process's own
// descriptors (/dev/stdout) are written in place.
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
  // file it names, which gets the new file's place and keeps its permission
  // bits. Where the directory refuses a new file the file is truncated and
  // written in place. False when the file can be neither replaced nor
  // opened, or exists and may not be written.
  bool open(const std::string& path);

  // Descriptor the file's bytes are written to.
  int fd() const { return fd_; }

  // Makes the file the one on disk: a new file is flushed to the device,
  // renamed over the old one, and the directory flushed too, so that the
  // rename outlasts a power cut. False when the flush of the file, the close
  // or the rename failed; the new file is then removed and the old one left
  // as it was. False too when the directory could not be flushed after the
  // rename: the new file then stands, but may not outlast a power cut.
  bool commit();

  // Gives the file up: a new file is removed and the old one left as it
  // was; a file written in place is closed as it stands.
  void discard();

 private:
  bool open_in_place(const std::string& path);

  int fd_ = -1;
  std::string temp_;    // the new file, empty when writing in place
  std::string target_;  // the file it replaces
};

}  // namespace loquax
