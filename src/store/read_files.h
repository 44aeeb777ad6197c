// The files a run has read, by identity, so that no page is written over
// one of them.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

#include "base/file_id.h"

namespace loquax {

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
