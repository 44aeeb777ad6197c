// irssi: "HH:MM " (or "HH:MM:SS ") stamps, events after "-!- ", and the
// "--- Log opened", "--- Day changed" and "--- Log closed" lines that date
// them. Its layout is the one loquax reads, so every line is taken apart
// only as far as the writer puts it together again byte for byte; a line
// of another shape is kept as it stands.
#include "import/format.h"

namespace loquax::import {

namespace {

// What follows "-!- ": an event of the terminal client's wording, or a notice.
Kind read_event(std::string_view s, Event& e) {
  e.text = s;
  if (starts_with(s, "mode/")) {
    size_t open = s.find(" [");
    size_t close = s.rfind("] by ");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) {
      return as_notice(e, s);
    }
    e.channel = s.substr(5, open - 5);
    e.text = s.substr(open + 2, close - open - 2);
    e.other = s.substr(close + 5);
    return e.channel.find(' ') == std::string_view::npos ? Kind::mode : as_notice(e, s);
  }
  std::string_view nick, rest;
  if (!split_word(s, nick, rest)) return as_notice(e, s);
  e.nick = nick;
  std::string_view host, after;
  if (bracketed(rest, '[', ']', host, after) && rest.size() > host.size() + 2 &&
      rest[host.size() + 2] == ' ') {
    e.host = host;
    std::string_view channel, tail;
    if (starts_with(after, "has joined ")) {
      e.channel = after.substr(11);
      return e.channel.find(' ') == std::string_view::npos ? Kind::join : as_notice(e, s);
    }
    if (starts_with(after, "has left ") && split_word(after.substr(9), channel, tail) &&
        starts_with(tail, "[") && ends_with(tail, "]")) {
      e.channel = channel;
      e.text = tail.substr(1, tail.size() - 2);
      return Kind::part;
    }
    if (starts_with(after, "has quit [") && ends_with(after, "]")) {
      e.text = after.substr(10, after.size() - 11);
      return Kind::quit;
    }
    return as_notice(e, s);
  }
  std::string_view channel, tail;
  if (starts_with(rest, "was kicked from ") && split_word(rest.substr(16), channel, tail) &&
      starts_with(tail, "by ")) {
    std::string_view kicker, reason;
    if (split_word(tail.substr(3), kicker, reason) && starts_with(reason, "[") &&
        ends_with(reason, "]")) {
      e.channel = channel;
      e.other = kicker;
      e.text = reason.substr(1, reason.size() - 2);
      return Kind::kick;
    }
  }
  if (starts_with(rest, "is now known as ")) {
    e.other = rest.substr(16);
    return Kind::nick;
  }
  if (starts_with(rest, "changed the topic of ") && split_word(rest.substr(21), channel, tail) &&
      starts_with(tail, "to: ")) {
    e.channel = channel;
    e.text = tail.substr(4);
    return Kind::topic;
  }
  return as_notice(e, s);
}

}  // namespace

Kind read_irssi(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  if (starts_with(line, "--- ")) {
    int32_t day, second = 0;
    if (starts_with(line, "--- Day changed ") && read_date(line.substr(16), day)) {
      state.day = day;
      state.last_second = -1;
      e.stamp.day = day;
      return Kind::marker;
    }
    bool opened = starts_with(line, "--- Log opened ");
    if ((opened || starts_with(line, "--- Log closed ")) && read_ctime(line.substr(15), day, second)) {
      state.day = day;
      e.stamp.day = day;
      e.stamp.second = second;
      e.text = opened ? "opened" : "closed";
      return Kind::session;
    }
    return Kind::unknown;
  }
  size_t used;
  int32_t second = time_of_day(line, 0, -1, used);
  if (second < 0 || (used < line.size() && line[used] != ' ')) return Kind::unknown;
  e.stamp = time_only(state, second, false);
  std::string_view body = used < line.size() ? line.substr(used + 1) : std::string_view{};
  e.text = body;
  if (starts_with(body, "-!- ")) return read_event(body.substr(4), e);
  if (starts_with(body, " * ")) {
    if (!split_word(body.substr(3), e.nick, e.text)) return Kind::other;
    return Kind::action;
  }
  if (starts_with(body, "<")) {
    std::string_view inner = body.substr(1);
    char mark = 0;
    if (!inner.empty() && (inner[0] == '@' || inner[0] == '%' || inner[0] == '+' || inner[0] == ' ')) {
      mark = inner[0];
      inner.remove_prefix(1);
    }
    size_t close = inner.find('>');
    if (close == std::string_view::npos || close + 1 >= inner.size() || inner[close + 1] != ' ') {
      e.text = body;
      return Kind::other;
    }
    e.mark = mark;
    e.nick = inner.substr(0, close);
    e.text = inner.substr(close + 2);
    return Kind::message;
  }
  return Kind::other;
}

}  // namespace loquax::import
