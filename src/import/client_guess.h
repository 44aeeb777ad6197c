// The client a log's lines come from, as the importer's detection finds
// it: the narrow part of the importer that loquax links, to name the
// layout of a log it cannot read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace loquax::import {

// The client whose layout the importer would read the lines in (its
// name as the client writes it: "WeeChat", "ZNC"), or empty when no format
// reads a message, action or event among them.
std::string_view guess_client(const std::vector<std::string>& lines);

}  // namespace loquax::import
