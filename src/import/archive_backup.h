// --backup: a consistent copy of the archive, taken while other runs may
// import into it, every block of the copy verified before it takes the
// place of the last one.
#pragma once

#include "import/import.h"

namespace loquax::import {

// Writes the copy of o.archive to o.backup; the exit status.
int backup_archive(const Options& o);

}  // namespace loquax::import
