// irssi: "HH:MM " (or "HH:MM:SS ") stamps, events after "-!- ", and the
// "--- Log opened", "--- Day changed" and "--- Log closed" lines that date
// them. Its layout is the one loquax reads, so every line is taken apart
// only as far as the writer puts it together again byte for byte; a line
// of another shape is kept as it stands.
#include "import/formats/toolkit.h"

#include "base/date_lines.h"

namespace loquax::import {

namespace {

// What follows "-!- ": an event of the terminal client's wording, or a notice.
Kind read_event(std::string_view s, Event& e) {
  // Until here the text is the whole body, put there by read.
  e.text = {};  // a join's and a nick change's, as every format reads them
  // A server's mode change is written apart, as loquax credits no one with it.
  size_t prefix = s.starts_with("mode/") ? 5 : s.starts_with("ServerMode/") ? 11 : 0;
  // The prefix is the length of the word up to its slash, so the channel starts right after it.
  if (prefix != 0) {
    size_t open = s.find(" [");
    // The last "] by " counts, so a mode argument that holds the same bytes stays in the text. In
    // "mode/#chan [+o bobby] by alice" open is 10 and close 20: the channel is the 5 bytes from 5,
    // the modes are the 8 bytes from 12, and the setter starts at 25.
    size_t close = s.rfind("] by ");
    // A close before open + 2 would make the length of the modes wrap round; at exactly open + 2
    // they are empty.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2 || open < prefix) {
      return as_notice(e, s);
    }
    e.channel = s.substr(prefix, open - prefix);
    e.text = s.substr(open + 2, close - open - 2);
    e.other = s.substr(close + 5);
    return e.channel.find(' ') == std::string_view::npos ? Kind::mode : as_notice(e, s);
  }
  std::string_view nick, rest;
  if (!split_word(s, nick, rest)) return as_notice(e, s);
  e.nick = nick;
  std::string_view host, after;
  // The byte after the closing bracket must be a space: for "[~c@h] has left" the host has 4
  // bytes, so that is rest[6].
  if (bracketed(rest, '[', ']', host, after) && rest.size() > host.size() + 2 &&
      rest[host.size() + 2] == ' ') {
    e.host = host;
    std::string_view channel, tail;
    if (take(after, "has joined ")) {
      e.channel = after;
      return e.channel.find(' ') == std::string_view::npos ? Kind::join : as_notice(e, s);
    }
    // Works on a copy, as the quit test below needs after whole when only part of this matches.
    // The closing bracket is tested before the opening one is taken, so tail still holds it and
    // size() - 1 can't wrap; "[]" gives an empty reason.
    if (std::string_view left = after; take(left, "has left ") && split_word(left, channel, tail) &&
                                       tail.ends_with(']') && take(tail, "[")) {
      e.channel = channel;
      e.text = tail.substr(0, tail.size() - 1);
      return Kind::part;
    }
    if (after.ends_with(']') && take(after, "has quit [")) {
      e.text = after.substr(0, after.size() - 1);
      return Kind::quit;
    }
    return as_notice(e, s);
  }
  std::string_view channel, tail;
  // Again a copy: a line that fails halfway must leave rest whole for the nick and topic tests.
  if (std::string_view kicked = rest; take(kicked, "was kicked from ") && split_word(kicked, channel, tail) &&
                                      take(tail, "by ")) {
    std::string_view kicker, reason;
    if (split_word(tail, kicker, reason) && reason.ends_with(']') && take(reason, "[")) {
      e.channel = channel;
      e.other = kicker;
      e.text = reason.substr(0, reason.size() - 1);
      return Kind::kick;
    }
  }
  if (take(rest, "is now known as ")) {
    e.other = rest;
    return Kind::nick;
  }
  // May use up rest itself, since only the notice follows and that takes s.
  if (take(rest, "changed the topic of ") && split_word(rest, channel, tail) && take(tail, "to: ")) {
    e.channel = channel;
    e.text = tail;
    return Kind::topic;
  }
  return as_notice(e, s);
}

// The nick and text set here are views, mostly into line, so its bytes must outlive e. The day is
// carried from line to line in state.
Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  if (line.starts_with("--- ")) {
    int32_t day, second = 0;
    if (std::string_view date = line; take(date, kDayChanged) && take(date, " ") && read_date(date, day)) {
      state.day = day;
      // No second of a day is -1, so the new day starts without an earlier time.
      state.last_second = -1;
      e.stamp.day = day;
      return Kind::marker;
    }
    std::string_view marker = line;
    bool opened = take(marker, kLogOpened);
    // Both tests may share marker because the second runs only if the first took nothing.
    if ((opened || take(marker, kLogClosed)) && take(marker, " ") && read_ctime(marker, day, second)) {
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
  // A stamp may end the line; otherwise a space must follow it.
  if (second < 0 || (used < line.size() && line[used] != ' ')) return Kind::unknown;
  e.stamp = time_only(state, second, false);
  // "09:00" uses 5 bytes, "09:12:33" uses 8.
  e.stamp.minute_only = used == 5;
  // With nothing after the stamp, used + 1 would lie past the end and substr would throw.
  std::string_view body = used < line.size() ? line.substr(used + 1) : std::string_view{};
  e.text = body;
  if (std::string_view event = body; take(event, "-!- ")) return read_event(event, e);
  // The stamp's own space is already gone, so "09:03  * bob waves" leaves " * bob waves" here.
  if (std::string_view action = body; take(action, " * ")) {
    if (!split_word(action, e.nick, e.text)) return Kind::other;
    return Kind::action;
  }
  if (body.starts_with('<')) {
    std::string_view inner = body.substr(1);
    char mark = 0;
    // A space is kept as a mark too, which tells "< bob>" from "<bob>", whose mark is 0.
    if (!inner.empty() && (inner[0] == '@' || inner[0] == '%' || inner[0] == '+' || inner[0] == ' ')) {
      mark = inner[0];
      inner.remove_prefix(1);
    }
    size_t close = inner.find('>');
    // In "<>>> dcc<<<<" the first '>' is followed by another, not by a space, so the line is no
    // message.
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

const Sample kSamples[] = {
    {"--- Log opened Mon Mar 04 09:00:07 2019", Kind::session},
    {"09:00 -!- alice [~alice@host.example] has joined #chan", Kind::join},
    {"09:01 <@alice> hello, world :)", Kind::message},
    {"09:01 < bob> hi alice", Kind::message},
    {"09:03  * bob waves", Kind::action},
    {"09:04 -!- bob is now known as bobby", Kind::nick},
    {"09:05 -!- alice changed the topic of #chan to: release on friday", Kind::topic},
    {"09:06 -!- mode/#chan [+o bobby] by alice", Kind::mode},
    {"09:06 -!- ServerMode/#chan [+o bobby] by irc.example.net", Kind::mode},
    {"09:07 -!- eve was kicked from #chan by alice [spam]", Kind::kick},
    {"09:08 -!- carol [~c@h] has left #chan [bye]", Kind::part},
    {"09:09 -!- dave [~d@h] has quit [Quit: leaving]", Kind::quit},
    {"09:10 -!- Irssi: Join to #chan was synced in 0 secs", Kind::notice},
    {"09:11 <>>> dcc<<<< the reversed form", Kind::other},
    {"09:12:33 <alice> seconds in the stamp", Kind::message},
    {"--- Log closed Mon Mar 04 09:20:00 2019", Kind::session},
    {"--- Day changed Thu Mar 07 2019", Kind::marker},
};

}  // namespace

// A const at namespace scope is local to its file unless declared extern.
extern const Format kIrssi{"irssi", read, kSamples};

}  // namespace loquax::import
