// The layout of loquax's logs, which loquax reads and loquax-import writes:
// the limits of its fields and the phrases of the events loquax credits.
#pragma once

#include <cstddef>
#include <string_view>

namespace loquax {

inline constexpr int kNickMax = 50;    // bytes of a nick
inline constexpr int kLineMax = 1999;  // bytes of a line piece (its line feed included), a path, a word

// The longest line loquax takes whole, line feed excluded: a piece of
// kLineMax bytes is a line too long, so its line feed must come sooner.
inline constexpr size_t kWholeLineMax = kLineMax - 2;

// What follows the nick of a "HH:MM -!- " line for an event loquax credits.
inline constexpr std::string_view kTopicPhrase = "changed the topic of";
inline constexpr std::string_view kKickPhrase = "was kicked from";
inline constexpr std::string_view kNickPhrase = "is now known as";
// A join's follows the "[host] " after the nick.
inline constexpr std::string_view kJoinPhrase = "has joined";
// What follows "HH:MM -!- " on a mode change loquax credits.
inline constexpr std::string_view kModePrefix = "mode/";

}  // namespace loquax
