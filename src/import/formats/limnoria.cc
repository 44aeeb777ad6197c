// limnoria's ChannelLogger: ISO stamps, most with their offset
// ("2016-07-08T11:58:38+0000"), two spaces, then "<nick> text",
// "* nick action", "-nick- notice" or "*** " and an event.
#include "import/format.h"

namespace loquax::import {

namespace {

Kind event(std::string_view s, Event& e) {
  std::string_view first, rest, mask, after;
  if (split_word(s, first, rest) && bracketed(rest, '<', '>', mask, after)) {
    e.nick = first;
    // The mask is "nick!user@host" or "user@host".
    size_t bang = mask.find('!');
    e.host = bang == std::string_view::npos ? mask : mask.substr(bang + 1);
    if (Kind kind = read_joined_or_left(after, e); kind != Kind::unknown) return kind;
    if (starts_with(after, "has quit")) {
      size_t open = after.find('(');
      e.text = open == std::string_view::npos ? std::string_view{} : parenthesised(after.substr(open));
      return Kind::quit;
    }
    return as_notice(e, s);
  }
  // Kicks, nick changes, topics and modes are worded as znc words them.
  Kind kind = read_znc_event(s, e);
  return kind == Kind::unknown ? as_notice(e, s) : kind;
}

}  // namespace

Kind read_limnoria(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  size_t used = read_iso_stamp(line, state, e.stamp);
  if (used == 0 || used + 1 >= line.size() || line[used] != ' ') return Kind::unknown;
  std::string_view body = line.substr(line[used + 1] == ' ' ? used + 2 : used + 1);
  if (starts_with(body, "*** ")) return event(body.substr(4), e);
  if (starts_with(body, "* ")) return read_action(body.substr(2), e);
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

}  // namespace loquax::import
