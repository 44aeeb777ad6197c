// Reading a photo list: white-space separated pairs of nick and picture.
#pragma once

#include <string>

#include "store/store.h"

namespace loquax {

// Gives each nick of the list at path its picture (the last pair for a nick
// wins); a nick without a picture at the end still gets its record. Fatal
// when the file cannot be opened.
void parse_photo(Store& store, const std::string& path);

}  // namespace loquax
