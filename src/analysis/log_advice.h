// What `advice : yes` tells of the logs read: a log of another client's
// layout, with the client loquax-import reads it as, and the nicks that
// look like relays of another network, whose people loquax-import credits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/store.h"

namespace loquax {

// Whether a message's text starts with another person's name in one of the
// forms relays write it in: "<name> text", "**name**: text", "**<name>**
// text", "__name__ text", and after a tag "[tag] " also "[name] text" and
// "name: text" (a name of at most three words). IRC formatting codes before
// and in the name are passed over. A bare "name: text", the way people
// address one another, is none.
bool names_a_speaker(std::string_view text);

// Warns on standard error when the file open at fd (at path), in which
// the parser counted no message, holds in its first lines none
// of the layout loquax reads; names the client loquax-import would read it
// as, or that it is compressed. Files that cannot be read again from their
// start are left alone.
void warn_of_layout(int fd, const std::string& path);

// Warns on standard error of each user of at least kRelayMinLines lines
// most of whose messages name a speaker, the nick to give loquax-import's
// --bridge; the commonest first.
inline constexpr int32_t kRelayMinLines = 20;
void warn_of_relays(const Store& store);

}  // namespace loquax
