// eggdrop's channel logs: "[HH:MM] " (or "[HH:MM:SS] ") stamps, the date in
// the file's suffix (".04Mar2019") and in "--- Tue Mar  5 2019" lines at
// midnight, "<nick> text", "Action: nick text", and events in the bot's
// own wording.
#include "import/format.h"

namespace loquax::import {

namespace {

// "nick!user@host": the nick.
std::string_view nick_of_mask(std::string_view mask) {
  size_t bang = mask.find('!');
  return bang == std::string_view::npos ? mask : mask.substr(0, bang);
}

Kind event(std::string_view s, Event& e) {
  std::string_view first, rest, host, after, tail;
  if (starts_with(s, "Nick change: ")) {
    std::string_view names = s.substr(13);
    size_t arrow = names.find(" -> ");
    if (arrow == std::string_view::npos) return as_notice(e, s);
    e.nick = names.substr(0, arrow);
    e.other = names.substr(arrow + 4);
    return Kind::nick;
  }
  if (starts_with(s, "Topic changed on ") && split_word(s.substr(17), e.channel, rest) &&
      starts_with(rest, "by ")) {
    size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return as_notice(e, s);
    e.nick = nick_of_mask(rest.substr(3, colon - 3));
    e.text = rest.substr(colon + 2);
    return Kind::topic;
  }
  if (!split_word(s, first, rest)) return as_notice(e, s);
  // "#chan: mode change '+o bob' by alice!alice@host"
  if (first.size() > 2 && first.back() == ':' && (first[0] == '#' || first[0] == '&') &&
      starts_with(rest, "mode change '")) {
    size_t close = rest.rfind("' by ");
    if (close == std::string_view::npos || close < 13) return as_notice(e, s);
    e.channel = first.substr(0, first.size() - 1);
    e.text = rest.substr(13, close - 13);
    e.other = nick_of_mask(rest.substr(close + 5));
    return Kind::mode;
  }
  e.nick = first;
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    if (starts_with(after, "joined ") && ends_with(after, ".")) {
      e.channel = after.substr(7, after.size() - 8);
      return Kind::join;
    }
    if (starts_with(after, "left irc: ")) {
      e.text = after.substr(10);
      return Kind::quit;
    }
    if (starts_with(after, "left ") && ends_with(after, ".")) {
      std::string_view where = after.substr(5, after.size() - 6);
      if (!split_word(where, e.channel, tail)) e.channel = where;
      e.text = parenthesised(tail);
      return Kind::part;
    }
    return as_notice(e, s);
  }
  if (starts_with(rest, "kicked from ") && split_word(rest.substr(12), e.channel, tail) &&
      starts_with(tail, "by ")) {
    std::string_view by = tail.substr(3);
    size_t colon = by.find(": ");
    e.other = colon == std::string_view::npos ? by : by.substr(0, colon);
    e.text = colon == std::string_view::npos ? std::string_view{} : by.substr(colon + 2);
    return Kind::kick;
  }
  return as_notice(e, s);
}

}  // namespace

Kind read_eggdrop(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  std::string_view body;
  bool stamped = bracket_stamp(line, state, e.stamp, body);
  int32_t day;
  if (starts_with(stamped ? body : line, "--- ") && read_date((stamped ? body : line).substr(4), day)) {
    state.day = day;
    state.last_second = -1;
    e.stamp = Stamp{};
    e.stamp.day = day;
    return Kind::marker;
  }
  if (!stamped) return Kind::unknown;
  if (starts_with(body, "Action: ")) return read_action(body.substr(8), e);
  if (read_message(body, e) == Kind::message) return Kind::message;
  if (starts_with(body, "-")) return as_notice(e, body);
  return event(body, e);
}

}  // namespace loquax::import
