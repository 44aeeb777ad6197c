// The nine statistics sections of a page.
#pragma once

#include "report/writer.h"
#include "store/store.h"

namespace loquax {

// Writes the sections in page order. The ranking marks every user it shows
// (lines, words and letters become -1) and the ranking by period marks the
// period counts it shows (-1), so that later scans pass over them.
void write_sections(Store& store, PageWriter& out, bool photo_column);

}  // namespace loquax
