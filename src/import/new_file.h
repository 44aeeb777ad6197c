// A new file that a library writes by its path (a SQLite database): made
// under a hidden name beside its place and renamed into it once complete
// and flushed, so that no half file ever stands under its name.
#pragma once

#include <string>

namespace loquax::import {

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  // removes the hidden file and its journal unless placed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the hidden file, empty, beside path (".NAME.PID.new"), removed
  // with its journal should SIGTERM, SIGINT or SIGHUP end the run; false
  // with error set (a line for the user) when it cannot be made. It is born
  // with the mode of the file at path, or where there is none of the file
  // at copied, whose bytes it takes (see create_new_file()): a copy of a
  // private archive is as private.
  bool open(const std::string& path, const std::string& copied, std::string& error);
  // The hidden file's path, to be written through.
  const std::string& temp() const { return temp_; }
  // Flushes the hidden file to the device and renames it to the path
  // (over a file there when replace, else refused when the path names
  // anything), then flushes the directory; false with error set, the
  // hidden file removed and the path as it was.
  bool place(bool replace, std::string& error);

 private:
  void remove();

  std::string path_, temp_;
  int removals_[2] = {-1, -1};
};

// The path refused as the output of a run on the archive at archive: the
// archive itself (by any name) or a file SQLite keeps beside it; "" when
// it may be written.
std::string refused_beside(const std::string& output, const std::string& archive);

}  // namespace loquax::import
