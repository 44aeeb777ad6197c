// limnoria's ChannelLogger: ISO stamps, most with their offset
// ("2016-07-08T11:58:38+0000"), two spaces, then "<nick> text",
// "* nick action", "-nick- notice" or "*** " and an event.
#include "import/format.h"

namespace loquax::import {

namespace {

Kind event(std::string_view s, Event& e) {
  std::string_view first, rest, mask, after, tail;
  if (!split_word(s, first, rest)) return as_notice(e, s);
  e.nick = first;
  if (bracketed(rest, '<', '>', mask, after)) {
    // The mask is "nick!user@host" or "user@host".
    size_t bang = mask.find('!');
    e.host = bang == std::string_view::npos ? mask : mask.substr(bang + 1);
    if (starts_with(after, "has joined ")) {
      e.channel = after.substr(11);
      return Kind::join;
    }
    if (starts_with(after, "has left ")) {
      if (!split_word(after.substr(9), e.channel, tail)) e.channel = after.substr(9);
      e.text = parenthesised(tail);
      return Kind::part;
    }
    if (starts_with(after, "has quit")) {
      size_t open = after.find('(');
      e.text = open == std::string_view::npos ? std::string_view{} : parenthesised(after.substr(open));
      return Kind::quit;
    }
    return as_notice(e, s);
  }
  if (starts_with(rest, "was kicked by ")) {
    if (!split_word(rest.substr(14), e.other, tail)) e.other = rest.substr(14);
    e.text = parenthesised(tail);
    return Kind::kick;
  }
  if (starts_with(rest, "is now known as ")) {
    e.other = rest.substr(16);
    return Kind::nick;
  }
  if (starts_with(rest, "changes topic to ")) {
    e.text = rest.substr(17);
    if (e.text.size() >= 2 && e.text.front() == '"' && e.text.back() == '"') {
      e.text = e.text.substr(1, e.text.size() - 2);
    }
    return Kind::topic;
  }
  if (starts_with(rest, "sets mode: ")) {
    e.other = first;
    e.nick = {};
    e.text = rest.substr(11);
    while (!e.text.empty() && e.text.back() == ' ') e.text.remove_suffix(1);  // no arguments
    return Kind::mode;
  }
  return as_notice(e, s);
}

}  // namespace

Kind read_limnoria(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  size_t used = read_iso_stamp(line, state, e.stamp);
  if (used == 0 || used + 1 >= line.size() || line[used] != ' ') return Kind::unknown;
  std::string_view body = line.substr(line[used + 1] == ' ' ? used + 2 : used + 1);
  if (starts_with(body, "*** ")) return event(body.substr(4), e);
  if (starts_with(body, "* ")) {
    if (!split_word(body.substr(2), e.nick, e.text)) e.nick = body.substr(2);
    return Kind::action;
  }
  if (starts_with(body, "<")) {
    size_t close = body.find("> ");
    if (close != std::string_view::npos) {
      std::string_view nick = body.substr(1, close - 1);
      e.mark = take_mark(nick);
      e.nick = nick;
      e.text = body.substr(close + 2);
      return Kind::message;
    }
  }
  return as_notice(e, body);
}

}  // namespace loquax::import
