// weechat: "YYYY-MM-DD HH:MM:SS<TAB>prefix<TAB>message", the prefix a nick
// with its mode mark, " *" for actions, "-->" for joins, "<--" for parts,
// quits and kicks, "--" for other notices; since 4.8 the stamp is in UTC,
// "YYYY-MM-DDTHH:MM:SS.ffffffZ".
#include <cstring>

#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

// "nick (user@host) " at the start of s, as joins, parts and quits begin:
// the nick, the host (empty when none is given) and what follows.
bool who(std::string_view s, Event& e, std::string_view& rest) {
  if (!split_word(s, e.nick, rest)) return false;
  std::string_view host, after;
  // Without a host in brackets, rest stays as split_word left it, so the wording is still matched.
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    rest = after;
  }
  return true;
}

Kind joined(std::string_view s, Event& e) {
  std::string_view rest;
  // who may already have filled nick and host; as_notice clears them and keeps the full message as
  // text.
  if (!who(s, e, rest) || !take(rest, "has joined ")) return as_notice(e, s);
  e.channel = rest;
  return Kind::join;
}

// The "<--" prefix covers parts, quits and kicks, so the wording after the nick decides; an
// unmatched one becomes a notice of the whole message.
Kind left(std::string_view s, Event& e) {
  std::string_view rest;
  if (who(s, e, rest)) {
    if (take(rest, "has left ")) {
      std::string_view tail;
      if (!split_word(rest, e.channel, tail)) e.channel = rest;
      e.text = parenthesised(tail);
      return Kind::part;
    }
    if (take(rest, "has quit")) {
      // rest is empty or starts with the blank before "(reason)". The test for empty is needed
      // because substr(1) of an empty view throws.
      e.text = parenthesised(rest.empty() ? rest : rest.substr(1));
      return Kind::quit;
    }
    if (take(rest, "has kicked ")) {
      // In a kick the line starts with the kicker, so who put the kicker in nick; it moves to
      // other before nick gets the one kicked. The host was the kicker's and is dropped, as it
      // would now seem to belong to the other nick.
      e.other = e.nick;
      e.host = {};
      std::string_view tail;
      if (!split_word(rest, e.nick, tail)) e.nick = rest;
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
  if (std::string_view mode = s; take(mode, "Mode ") && split_word(mode, e.channel, rest) &&
                                  (e.channel[0] == '#' || e.channel[0] == '&') && rest.starts_with('[')) {
    size_t close = rest.rfind("] by ");
    if (close != std::string_view::npos) {
      e.text = rest.substr(1, close - 1);
      e.other = rest.substr(close + 5);
      return Kind::mode;
    }
  }
  e.channel = {};
  if (!split_word(s, first, rest)) return as_notice(e, s);
  if (take(rest, "is now known as ")) {
    e.nick = first;
    e.other = rest;
    e.text = {};
    return Kind::nick;
  }
  std::string_view tail;
  if (std::string_view changed = rest; take(changed, "has changed topic for ") &&
                                       split_word(changed, e.channel, tail)) {
    e.nick = first;
    if (std::string_view to = tail; to.ends_with('"') && take(to, "to \"")) {
      e.text = to.substr(0, to.size() - 1);
      return Kind::topic;
    }
    size_t to = tail.rfind("\" to \"");
    if (tail.starts_with("from \"") && to != std::string_view::npos && tail.ends_with('"')) {
      e.text = tail.substr(to + 6, tail.size() - to - 7);
      return Kind::topic;
    }
  }
  if (take(rest, "has unset topic for ")) {
    e.nick = first;
    e.channel = rest;
    e.text = {};
    return Kind::topic;
  }
  return as_notice(e, s);
}

Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  size_t used = read_iso_stamp(line, state, e.stamp);
  // The tab must directly follow the stamp. Both stamp shapes pass here, and read_iso_stamp itself
  // marks the one ending in "Z" as zoned.
  if (used == 0 || used >= line.size() || line[used] != '\t') return Kind::unknown;
  std::string_view rest = line.substr(used + 1);
  const char* tab = static_cast<const char*>(std::memchr(rest.data(), '\t', rest.size()));
  if (tab == nullptr) return Kind::unknown;
  std::string_view prefix(rest.data(), static_cast<size_t>(tab - rest.data()));
  std::string_view message = rest.substr(prefix.size() + 1);
  // The fixed prefixes are compared before the fallback at the end, which takes whatever is left
  // for a nick. The blank in " *" is part of the prefix, so a bare "*" does not match.
  if (prefix == " *") return read_action(message, e);
  if (prefix == "-->") return joined(message, e);
  if (prefix == "<--") return left(message, e);
  if (prefix == "--") return notice(message, e);
  if (prefix.empty() || prefix == "=!=" || prefix == "-" || prefix == "--->" || prefix == "<---") {
    e.text = message;
    return Kind::notice;
  }
  // The mark is cut from prefix first, so "@alice" gives the mark '@' and the nick "alice".
  e.mark = take_mark(prefix);
  e.nick = prefix;
  e.text = message;
  return Kind::message;
}

const Sample kSamples[] = {
    {"2019-03-04 09:00:00\t-->\talice (~alice@host.example) has joined #chan", Kind::join},
    {"2019-03-04 09:01:10\t@alice\thello, world :)", Kind::message},
    {"2019-03-04 09:03:00\t *\tbob waves", Kind::action},
    {"2019-03-04 09:04:00\t--\tbob is now known as bobby", Kind::nick},
    {"2019-03-04 09:05:00\t--\talice has changed topic for #chan from \"old\" to \"release\"", Kind::topic},
    {"2019-03-04 09:05:30\t--\talice has changed topic for #chan to \"second topic\"", Kind::topic},
    {"2019-03-04 09:05:40\t--\talice has unset topic for #chan", Kind::topic},
    {"2019-03-04 09:06:00\t--\tMode #chan [+o bobby] by alice", Kind::mode},
    {"2019-03-04 09:07:00\t<--\talice has kicked eve (spam)", Kind::kick},
    {"2019-03-04 09:08:00\t<--\tcarol (~c@h) has left #chan (bye)", Kind::part},
    {"2019-03-04 09:09:00\t<--\tdave (~d@h) has quit (Quit: leaving)", Kind::quit},
    {"2019-03-04 09:10:00\t--\tTopic for #chan is \"release on friday\"", Kind::notice},
    {"2019-03-04T23:00:00.000001Z\t=!=\tirc: command not found", Kind::notice},
};

}  // namespace

// A const at namespace scope is local to its file by default; extern lets other files refer to it.
extern const Format kWeechat{"weechat", read, kSamples};

}  // namespace loquax::import
