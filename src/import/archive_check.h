// --check --archive: what the archive holds, every block of it verified.
#pragma once

#include "import/archive.h"

namespace loquax::import {

// Prints the sources, the dates covered and the totals; the exit status.
int check_archive(Archive& a);

}  // namespace loquax::import
