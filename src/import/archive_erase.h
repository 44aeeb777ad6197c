// --erase: a person taken out of the archive for good, their events gone
// from its bytes and their nicks kept as opt-outs that later imports leave
// out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import/import.h"
#include "import/steps.h"

namespace loquax::import {

// Takes out of o.archive, in one transaction, every event said or done by
// a nick that o.erase or o.erase_lists match (after --aliases, under the
// rfc1459 case mapping), and, given o.erase_mentions, their nicks in the
// texts of the events kept; keeps their nicks as opt-outs; prints the
// receipt and the archive's check after it. The exit status.
int erase_people(const Options& o, Setup& s);

// Text with each of nicks (folded by irc_folded()) that stands as a word
// of its own, in any case, replaced by placeholder; the count replaced.
size_t replace_mentions(std::string_view text, const std::vector<std::string>& nicks, std::string_view placeholder,
                        std::string& out);

}  // namespace loquax::import
