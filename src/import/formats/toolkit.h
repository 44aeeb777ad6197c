// The pieces the line readers of formats/ share: stamps of every shape,
// nicks with their marks, hosts in brackets, and the event wordings that
// several clients have in common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/event.h"
#include "import/format.h"

namespace loquax::import {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether s starts with head; when it does, head is cut off s.
inline bool take(std::string_view& s, std::string_view head) {
  if (!s.starts_with(head)) return false;
  s.remove_prefix(head.size());
  return true;
}

// The two decimal digits at s[at], or -1.
inline int two_digits(std::string_view s, size_t at) {
  if (at + 2 > s.size() || !is_digit(s[at]) || !is_digit(s[at + 1])) return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// "HH:MM" at s[at], and ":SS" after it when with_seconds says so or (-1)
// when it is there; the second of the day, or -1 when no time is there.
// used gets the length read.
int32_t time_of_day(std::string_view s, size_t at, int with_seconds, size_t& used);

// The first word of s (up to a space) in word, what follows the space in
// rest; false when s has no space.
bool split_word(std::string_view s, std::string_view& word, std::string_view& rest);

// A stamp of a time of day only, on the date the file has reached. Formats
// without lines of their own at midnight call it with roll set: a stamp
// more than an hour earlier than the one before then starts the next day
// (an earlier one by less is taken for a line replayed out of order, or
// for the hour a fall-back repeats).
Stamp time_only(FileState& state, int32_t second, bool roll);

// "Mon Mar 04 00:00:07 2019" (or "Mar  4"), the date and time of session
// lines; false when s is not one.
bool read_ctime(std::string_view s, int32_t& day, int32_t& second);
// "Tue Mar 05 2019" (or "Mar  5")
bool read_date(std::string_view s, int32_t& day);

// "2019-03-04 00:00:07" with 'T' or ' ' in the middle, then an optional
// fraction and an optional "Z" or offset ("+0100", "+01:00", "-05"), at the
// start of s; the length read, 0 when s does not start with one. The
// minute's bytes are kept in state to read a stamp of the same minute fast.
size_t read_iso_stamp(std::string_view s, FileState& state, Stamp& stamp);

// A nick's mode mark: '@' for the operator marks '~', '&', '@' and '!', and
// '%', '+' as they are; 0 when nick does not start with one. The mark is
// then cut off the nick.
char take_mark(std::string_view& nick);

// A host in brackets "(user@host)", "[user@host]" or "<user@host>" at the
// start of s: its inside in host, and what follows it and a space in rest.
bool bracketed(std::string_view s, char open, char close, std::string_view& inside,
               std::string_view& rest);

// "[HH:MM] " or "[HH:MM:SS] " at the start of line: the stamp (see
// time_only, with roll) and the body after it; false when line has none.
bool bracket_stamp(std::string_view line, FileState& state, Stamp& stamp, std::string_view& body);

// "(reason)" at the end of s, or nothing.
std::string_view parenthesised(std::string_view s);

// "<nick> text" (a mode mark allowed before the nick, a tab instead of the
// blank): a message; Kind::unknown for anything else.
Kind read_message(std::string_view s, Event& e);
// "nick text", or a nick alone: an action.
Kind read_action(std::string_view s, Event& e);
// "has joined #chan" and "has left #chan (reason)", after the nick and
// host of e; Kind::unknown for anything else.
Kind read_joined_or_left(std::string_view s, Event& e);
// s without the quotes around it ('topic' or "topic"), when it has them.
std::string_view unquoted(std::string_view s);

// The events of znc's log module, which energymech and mIRC share: "Joins:
// nick (host)", "Parts:", "Quits:", "old is now known as new", "x was kicked
// by y (reason)", "nick changes topic to 'topic'", "nick sets mode: +o x",
// and mIRC's "nick (host) has joined #chan", "has left #chan (reason)",
// "Quit (reason)". Kind::unknown for other texts.
Kind read_znc_event(std::string_view s, Event& e);

// Makes e a notice of text, keeping its stamp.
inline Kind as_notice(Event& e, std::string_view text) {
  Stamp stamp = e.stamp;
  e = Event{};
  e.stamp = stamp;
  e.text = text;
  return Kind::notice;
}

}  // namespace loquax::import
