// weechat: "YYYY-MM-DD HH:MM:SS<TAB>prefix<TAB>message", the prefix a nick
// with its mode mark, " *" for actions, "-->" for joins, "<--" for parts,
// quits and kicks, "--" for other notices; since 4.8 the stamp is in UTC,
// "YYYY-MM-DDTHH:MM:SS.ffffffZ".
#include <cstring>

#include "import/format.h"

namespace loquax::import {

namespace {

// "nick (user@host) " at the start of s, as joins, parts and quits begin:
// the nick, the host (empty when none is given) and what follows.
bool who(std::string_view s, Event& e, std::string_view& rest) {
  if (!split_word(s, e.nick, rest)) return false;
  std::string_view host, after;
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    rest = after;
  }
  return true;
}

Kind joined(std::string_view s, Event& e) {
  std::string_view rest;
  if (!who(s, e, rest) || !starts_with(rest, "has joined ")) return as_notice(e, s);
  e.channel = rest.substr(11);
  return Kind::join;
}

Kind left(std::string_view s, Event& e) {
  std::string_view rest;
  if (who(s, e, rest)) {
    if (starts_with(rest, "has left ")) {
      std::string_view tail;
      if (!split_word(rest.substr(9), e.channel, tail)) e.channel = rest.substr(9);
      e.text = parenthesised(tail);
      return Kind::part;
    }
    if (starts_with(rest, "has quit")) {
      e.text = parenthesised(rest.size() > 9 ? rest.substr(9) : std::string_view{});
      return Kind::quit;
    }
    if (starts_with(rest, "has kicked ")) {
      e.other = e.nick;
      e.host = {};
      std::string_view tail;
      if (!split_word(rest.substr(11), e.nick, tail)) e.nick = rest.substr(11);
      e.text = parenthesised(tail);
      return Kind::kick;
    }
  }
  return as_notice(e, s);
}

// The texts of the "--" prefix: nick changes, topics, modes, or a notice.
Kind notice(std::string_view s, Event& e) {
  e.text = s;
  std::string_view first, rest;
  if (starts_with(s, "Mode ") && split_word(s.substr(5), e.channel, rest) &&
      (e.channel[0] == '#' || e.channel[0] == '&') && starts_with(rest, "[")) {
    size_t close = rest.rfind("] by ");
    if (close != std::string_view::npos) {
      e.text = rest.substr(1, close - 1);
      e.other = rest.substr(close + 5);
      return Kind::mode;
    }
  }
  e.channel = {};
  if (!split_word(s, first, rest)) return as_notice(e, s);
  if (starts_with(rest, "is now known as ")) {
    e.nick = first;
    e.other = rest.substr(16);
    return Kind::nick;
  }
  std::string_view tail;
  if (starts_with(rest, "has changed topic for ") && split_word(rest.substr(22), e.channel, tail)) {
    e.nick = first;
    if (starts_with(tail, "to \"") && ends_with(tail, "\"")) {
      e.text = tail.substr(4, tail.size() - 5);
      return Kind::topic;
    }
    size_t to = tail.rfind("\" to \"");
    if (starts_with(tail, "from \"") && to != std::string_view::npos && ends_with(tail, "\"")) {
      e.text = tail.substr(to + 6, tail.size() - to - 7);
      return Kind::topic;
    }
  }
  if (starts_with(rest, "has unset topic for ")) {
    e.nick = first;
    e.channel = rest.substr(20);
    e.text = {};
    return Kind::topic;
  }
  return as_notice(e, s);
}

}  // namespace

Kind read_weechat(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  size_t used = read_iso_stamp(line, state, e.stamp);
  if (used == 0 || used >= line.size() || line[used] != '\t') return Kind::unknown;
  std::string_view rest = line.substr(used + 1);
  const char* tab = static_cast<const char*>(std::memchr(rest.data(), '\t', rest.size()));
  if (tab == nullptr) return Kind::unknown;
  std::string_view prefix(rest.data(), static_cast<size_t>(tab - rest.data()));
  std::string_view message = rest.substr(prefix.size() + 1);
  if (prefix == " *") return read_action(message, e);
  if (prefix == "-->") return joined(message, e);
  if (prefix == "<--") return left(message, e);
  if (prefix == "--") return notice(message, e);
  if (prefix.empty() || prefix == "=!=" || prefix == "-" || prefix == "--->" || prefix == "<---") {
    e.text = message;
    return Kind::notice;
  }
  e.mark = take_mark(prefix);
  e.nick = prefix;
  e.text = message;
  return Kind::message;
}

}  // namespace loquax::import
