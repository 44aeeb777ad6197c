#include "import/archive_backup.h"

#include <string>

#include "import/archive.h"
#include "import/new_file.h"
#include "import/steps.h"

namespace loquax::import {

namespace {

std::string named(std::string message, const std::string& temp, const std::string& shown) {
  for (size_t at; (at = message.find(temp)) != std::string::npos;) message.replace(at, temp.size(), shown);
  return message;
}

// Every block of the copy read against its check and the totals: a copy
// of a damaged archive must not take the place of a sound one.
bool verified(const std::string& path, const std::string& shown, std::string& error) {
  Archive copy;
  ArchiveSummary summary;
  if (!copy.open(path, false, error) || !copy.verify(summary, error) || !copy.start(error)) return false;
  BlockRecord b;
  while (copy.next(b, error)) {
  }
  if (error.empty()) return true;
  // Named as the archive it is a copy of, not by its hidden name.
  error = named(error, path, shown);
  return false;
}

}  // namespace

int backup_archive(const Options& o) {
  if (std::string why = refused_beside(o.backup, o.archive); !why.empty()) {
    fail("cannot write the backup to \"" + o.backup + "\": " + why);
    return 1;
  }
  std::string error;
  NewFile file;
  {
    Archive a;
    if (!a.open(o.archive, false, error)) {
      fail(error);
      return 1;
    }
    if (!file.open(o.backup, o.archive, error)) {
      fail(error);
      return 1;
    }
    if (!a.copy_to(file.temp(), error)) {
      fail(named(error, file.temp(), o.backup));
      return 1;
    }
  }
  if (!verified(file.temp(), o.archive, error)) {
    fail(error + "; no backup written (see --repair)");
    return 1;
  }
  if (!file.place(true, error)) {
    fail(error);
    return 1;
  }
  return 0;
}

}  // namespace loquax::import
