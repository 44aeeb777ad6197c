// A file as the file system knows it, whatever name or link reaches it: so
// that no program writes over a file it reads.
#pragma once

#include <sys/types.h>

#include <string>

namespace loquax {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};

// The identity of the regular file at path, links followed; false when
// path names no regular file.
bool regular_file_id(const std::string& path, FileId& id);

// The same for the file open on fd.
bool regular_file_id(int fd, FileId& id);

// Where a path puts its file, whether the file exists or not: the
// directory's identity and the last name, so that "a.db-wal" and
// "logs/../a.db-wal" are one place before either is created.
struct FilePlace {
  FileId directory;
  std::string name;
  bool operator==(const FilePlace&) const = default;
};

// The place of path; false when its directory is none or it ends in no
// file's name ("dir/", "..").
bool file_place(const std::string& path, FilePlace& place);

}  // namespace loquax
