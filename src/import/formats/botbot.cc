// botbot.me's archives: an ISO stamp in UTC without its offset
// ("2015-04-21T07:02:29"), one space, then "<nick> text", or "* " and an
// event in the service's wording ("nick joined the channel", "nick left
// the channel", "nick has quit", "old is now known as new", "TOPIC:
// text") or else an action.
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

Kind event(std::string_view s, Event& e) {
  // The setter of a topic is not written: the line credits nobody.
  if (s.starts_with("TOPIC: ")) return as_notice(e, s);
  std::string_view nick, rest;
  if (!split_word(s, nick, rest)) return read_action(s, e);
  e.nick = nick;
  if (rest == "joined the channel") return Kind::join;
  if (rest == "left the channel") return Kind::part;
  if (rest == "has quit" || take(rest, "has quit ")) {
    std::string_view reason = parenthesised(rest);
    if (rest != "has quit") e.text = reason.empty() ? rest : reason;
    return Kind::quit;
  }
  if (take(rest, "is now known as ") && rest.find(' ') == std::string_view::npos) {
    e.other = rest;
    return Kind::nick;
  }
  return read_action(s, e);
}

Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  size_t used = read_iso_stamp(line, state, e.stamp);
  // One blank after the stamp: limnoria, whose stamps look alike, writes two.
  if (used == 0 || used + 1 >= line.size() || line[used] != ' ' || line[used + 1] == ' ') return Kind::unknown;
  if (!e.stamp.zoned) {  // its stamps are UTC
    e.stamp.zoned = true;
    e.stamp.offset = 0;
  }
  std::string_view body = line.substr(used + 1);
  if (take(body, "* ")) return event(body, e);
  if (read_message(body, e) == Kind::message) return Kind::message;
  return Kind::unknown;
}

const Sample kSamples[] = {
    {"2015-04-21T07:02:29 * colinclark joined the channel", Kind::join},
    {"2015-04-21T07:03:10 <colinclark> morning all", Kind::message},
    {"2015-04-21T07:03:40 * colinclark waves", Kind::action},
    {"2015-04-21T07:04:00 * bob is now known as bobby", Kind::nick},
    {"2015-04-21T07:05:00 * TOPIC: release on friday", Kind::notice},
    {"2015-04-21T07:08:00 * carol left the channel", Kind::part},
    {"2015-04-21T07:09:00 * dave has quit", Kind::quit},
    {"2015-04-21T07:09:30 * erin has quit (Ping timeout: 260 seconds)", Kind::quit},
};

}  // namespace

extern const Format kBotbot{"botbot", read, kSamples};

}  // namespace loquax::import
