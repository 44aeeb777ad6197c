// One event of any client's log, as the format readers hand it to the
// writer: where it happened in time, what kind it is, and views of its
// parts into the line it was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/civil_days.h"

namespace loquax::import {

// The kinds of line a reader tells apart. The order is the order of the
// counts that --check prints.
enum class Kind : uint8_t {
  message,  // nick, mark, text; other: the speaker's name on the server of an export, when it has one;
            // host: the URLs of the files an export's message carries beside its text
  action,   // nick, text; other as for a message
  join,     // nick, host, channel
  part,     // nick, host, channel, text (the reason)
  quit,     // nick, host, text (the reason)
  kick,     // nick (who was kicked), other (by whom), channel, text (the reason)
  nick,     // nick (the old one), other (the new one)
  topic,    // nick, channel, text (the new topic)
  mode,     // other (who set it), channel, text (the modes and their arguments)
  notice,   // text: a line of the source kept as a notice
  other,    // text: a stamped line of the loquax layout kept as it stands
  session,  // text: "opened" or "closed", a session line written as such
  marker,   // a date or session line: moves the date, writes nothing
  blank,    // an empty line
  unknown,  // not a line of the format
};
inline constexpr int kKinds = static_cast<int>(Kind::unknown) + 1;

// The channel of the events of a log whose name, lines and export name
// none.
inline constexpr std::string_view kUnnamedChannel = "#channel";

// Whether two channel names name one channel: IRC takes a name whatever
// the case of its letters, and some loggers write it in lower case alone.
inline bool same_channel(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What --check calls each kind, in the plural.
std::string_view kind_name(Kind kind);

// Whether events of the kind have a text: a join and a nick change have
// none (archives before readers agreed on it hold the whole line of some
// formats' as their text, which is no part of them).
inline bool has_text(Kind kind) { return kind != Kind::join && kind != Kind::nick; }

// Kinds that a reader recognised: every one but blank and unknown.
inline bool recognised(Kind kind) { return kind != Kind::blank && kind != Kind::unknown; }

// A time of the source: a date of its calendar (or none), the second of that
// day, and the offset from UTC when the stamp carries one.
struct Stamp {
  int32_t day = kNoDay;
  int32_t second = 0;    // 0 to 86399
  int32_t offset = 0;    // seconds east of UTC, when zoned
  bool zoned = false;    // the stamp names its offset (or is UTC)
  bool minute_only = false;  // the source gave no seconds (second is the minute's first)
};

struct Event {
  Kind kind = Kind::unknown;
  Stamp stamp;
  char mark = 0;  // '@', '%', '+' or ' ' before a message's nick; 0 for none
  // A mode line of one letter, of a change that the client writes a line a
  // letter for: the writer joins those of one setter and one second.
  bool letter = false;
  // An export flags the speaker as a bot. Beside the marks, in their
  // padding: an event of more than 120 bytes is cleared by every reader
  // at a cost that slows the whole import.
  bool bot = false;
  // Its reader knows that no part of it holds a zero byte, which the writer
  // then need not look for (in the padding too).
  bool clean = false;
  std::string_view nick, other, channel, host, text;
  // The id an export gives the message ("" in logs): two exports of one
  // room give a message the same.
  std::string_view id;
};
static_assert(sizeof(Event) <= 120, "every reader clears an event for every line: keep it small");

}  // namespace loquax::import
