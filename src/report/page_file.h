// Where the bytes of a page go: a page that is a regular file, or none yet,
// is written to a new file beside it that replaces it only once complete,
// so that a failure or a concurrent run never leaves half a page. Devices,
// FIFOs and the process's own descriptors (/dev/stdout) are written in place.
#pragma once

#include <string>

namespace loquax {

class PageFile {
 public:
  PageFile() = default;
  ~PageFile();  // discards what was not committed
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Prepares to write the page at path: a symbolic link is followed to the
  // file it names, which gets the new file's place and keeps its permission
  // bits. Where the directory refuses a new file the page is truncated and
  // written in place. False when the page can be neither replaced nor
  // opened, or exists and may not be written.
  bool open(const std::string& path);

  // Descriptor the page's bytes are written to.
  int fd() const { return fd_; }

  // Makes the page the one on disk: a new file is flushed to the device and
  // renamed over the page. False when that or the close failed; the new
  // file is then removed and the old page left as it was.
  bool commit();

  // Gives the page up: a new file is removed and the old page left as it
  // was; a page written in place is closed as it stands.
  void discard();

 private:
  bool open_in_place(const std::string& path);

  int fd_ = -1;
  std::string temp_;    // the new file, empty when writing in place
  std::string target_;  // the file it replaces
};

}  // namespace loquax
