// --erase: a person taken out of the archive for good, their events gone
// from its bytes and their nicks kept as opt-outs that later imports leave
// out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import/archive.h"
#include "import/day_block.h"
#include "import/import.h"
#include "import/steps.h"

namespace loquax::import {

// Takes out of o.archive, in one transaction, every event said or done by
// a nick that o.erase or o.erase_lists match (after --aliases, under the
// rfc1459 case mapping), and, given o.erase_mentions, their nicks in the
// texts of the events kept; keeps their nicks as opt-outs; prints the
// receipt and the archive's check after it. The exit status.
int erase_people(const Options& o, Setup& s);

// Reads the block at row (of Archive::block_rows()) into events, their
// views into raw; false with error set when it is damaged.
bool read_block_row(Archive& a, int64_t row, BlockRecord& b, std::string& raw, std::vector<StoredEvent>& events,
                    std::string& error);
// Writes block b again with the events kept (those of b less some), or
// takes it out when none is left; false with error set.
bool rewrite_block(Archive& a, const BlockRecord& b, const std::vector<StoredEvent>& kept, std::string& error);

// Text with each of nicks (folded by irc_folded()) that stands as a word
// of its own, in any case, replaced by placeholder; the count replaced.
size_t replace_mentions(std::string_view text, const std::vector<std::string>& nicks, std::string_view placeholder,
                        std::string& out);

}  // namespace loquax::import
