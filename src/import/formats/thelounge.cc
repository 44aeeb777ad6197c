// The Lounge's text logs: "[YYYY-MM-DD HH:MM:SS] " stamps in UTC, then
// "<@nick> text", "* @nick action" or "*** " and an event. The wording of
// its events is not documented; joins, parts, quits, nick changes, kicks,
// topics and modes are read in the wording below, any other "***" line is
// kept as a notice.
#include "import/format.h"

namespace loquax::import {

namespace {

Kind event(std::string_view s, Event& e) {
  std::string_view first, rest, host, after, tail;
  if (!split_word(s, first, rest)) return as_notice(e, s);
  take_mark(first);
  e.nick = first;
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    if (after == "joined" || starts_with(after, "joined ")) {
      if (after.size() > 7) e.channel = after.substr(7);
      return Kind::join;
    }
    if (after == "left" || starts_with(after, "left ")) {
      e.text = parenthesised(after.size() > 5 ? after.substr(5) : std::string_view{});
      return Kind::part;
    }
    if (after == "quit" || starts_with(after, "quit ")) {
      e.text = parenthesised(after.size() > 5 ? after.substr(5) : std::string_view{});
      return Kind::quit;
    }
    return as_notice(e, s);
  }
  if (starts_with(rest, "was kicked by ")) {
    if (!split_word(rest.substr(14), e.other, tail)) e.other = rest.substr(14);
    take_mark(e.other);
    e.text = parenthesised(tail);
    return Kind::kick;
  }
  if (starts_with(rest, "changed nick to ") || starts_with(rest, "is now known as ")) {
    e.other = rest.substr(16);
    return Kind::nick;
  }
  if (starts_with(rest, "changed topic to ")) {
    e.text = rest.substr(17);
    if (e.text.size() >= 2 && e.text.front() == '\'' && e.text.back() == '\'') {
      e.text = e.text.substr(1, e.text.size() - 2);
    } else if (starts_with(e.text, ": ")) {
      e.text.remove_prefix(2);
    }
    return Kind::topic;
  }
  if (starts_with(rest, "set mode ") || starts_with(rest, "sets mode ")) {
    e.other = first;
    e.nick = {};
    e.text = rest.substr(rest[3] == 's' ? 10 : 9);
    return Kind::mode;
  }
  return as_notice(e, s);
}

}  // namespace

Kind read_thelounge(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  if (line[0] != '[') return Kind::unknown;
  size_t used = read_iso_stamp(line.substr(1), state, e.stamp);
  if (used == 0 || used + 2 >= line.size() || line[used + 1] != ']' || line[used + 2] != ' ') {
    return Kind::unknown;
  }
  if (!e.stamp.zoned) {  // its stamps are UTC
    e.stamp.zoned = true;
    e.stamp.offset = 0;
  }
  std::string_view body = line.substr(used + 3);
  if (starts_with(body, "*** ")) return event(body.substr(4), e);
  if (starts_with(body, "* ")) {
    read_action(body.substr(2), e);
    take_mark(e.nick);
    return Kind::action;
  }
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

}  // namespace loquax::import
