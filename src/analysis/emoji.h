// Finding the emoji of a message text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/emoji_index.h"
#include "store/padded.h"

namespace loquax {

// Counts each emoji of the valid UTF-8 text in index as used by nick, and
// returns how many it held (ascii: the text is ASCII alone). An emoji is a
// grapheme cluster that shows as one: a character of emoji presentation, a
// pictograph from U+2600 on, a character of emoji followed by U+FE0F, with
// their skin tones and their sequences joined by U+200D, a flag (a pair of
// regional indicators, or a tag sequence), a keycap (0-9, # or * and
// U+20E3). It counts under its text without variation selectors. A custom
// emoji of a chat export, ":name:" (2 to 32 letters, digits or
// underscores, a letter among them, no letter or digit against either
// colon, and before it no colon but the closing one of another), counts
// under ":name:".
int32_t count_emoji(EmojiIndex& index, PaddedView text, bool ascii, std::string_view nick);

// The custom emoji of text alone, one colon after another: the twin that
// the 64-byte blocks of count_emoji() must agree with.
int32_t count_custom_emoji_scalar(EmojiIndex& index, std::string_view text, std::string_view nick);

// The emoji as a page shows it: a first character that is text by default
// takes U+FE0F after it, so that a browser draws it as an emoji.
std::string emoji_shown(std::string_view emoji);

}  // namespace loquax
