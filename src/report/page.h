// Writing one statistics page.
#pragma once

#include <string>

#include "store/store.h"

namespace loquax {

inline constexpr const char* kVersion = "0.70";

// Writes the page for the current report period to path: the head (built in
// or the `header` file), the header block, the nine sections, the footer
// block and the end (built in or the `footer` file); the store is only
// read. The old page is replaced only by a complete new one (see
// FileReplacement). Fatal before anything is written when the page is a file this
// run has read or is about to copy (the header or footer); fatal when the
// page, the header or the footer file cannot be opened, a read of the
// header or footer fails, or the page cannot be written completely.
void gen_xhtml(const Store& store, const std::string& path);

// Warns once for each directory, with `charset : UTF-8` or links past
// "http", when the page at path (written with the built-in head) links its
// style sheets by relative names and none of them is in its directory.
void check_theme_files(Store& store, const std::string& path);

}  // namespace loquax
