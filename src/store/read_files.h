// The files a run has read, by identity, so that no page is written over
// one of them.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

namespace loquax {

// A file as the file system knows it: its device and inode, whatever name
// or link reaches it.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};

// The identity of the regular file at path, links followed; false when
// path names no regular file.
bool regular_file_id(const std::string& path, FileId& id);

class ReadFiles {
 public:
  // Remembers the file open on fd.
  void add(int fd);
  // Whether id is one of the files remembered.
  bool holds(const FileId& id) const { return ids_.count(id) != 0; }

 private:
  std::set<FileId> ids_;
};

}  // namespace loquax
