/*
 * Cuts log lines into stamps, nicks, hosts and events without copying text: the views put in an
 * Event point into the line passed in, which must outlive them. Failure is told by the return
 * value: false, 0, -1, an empty view or Kind::unknown. FileState carries the date reached, the
 * last time of day and the last minute parsed from one line to the next, so the lines of a file
 * have to come in order with the same state. The event readers build on split_word, bracketed and
 * parenthesised, which look at one piece each and leave the choice of kind to their callers.
 */
#include "import/formats/toolkit.h"

#include <cstring>

#include "import/clock.h"

namespace loquax::import {

int32_t time_of_day(std::string_view s, size_t at, int with_seconds, size_t& used) {
  int h = two_digits(s, at), m = two_digits(s, at + 3);
  // The colon is tested last: a minute that was read proves that s reaches at + 5, so s[at + 2] is
  // within it.
  if (h < 0 || h > 23 || m < 0 || m > 59 || s[at + 2] != ':') return -1;
  int sec = 0;
  used = 5;
  // A colon without two digits after it is not taken for seconds; the time then ends after the
  // minutes.
  bool has_seconds = at + 5 < s.size() && s[at + 5] == ':' && two_digits(s, at + 6) >= 0;
  if (with_seconds == 1 && !has_seconds) return -1;
  if (with_seconds != 0 && has_seconds) {
    sec = two_digits(s, at + 6);
    if (sec > 60) return -1;
    if (sec == 60) sec = 59;  // a leap second stays in its minute
    used = 8;
  }
  return h * 3600 + m * 60 + sec;
}

// Splits at the first space alone, so a second one stays at the front of rest. On false, word and
// rest are left untouched; callers rely on that when they take the whole of s as the word and an
// empty tail as no reason.
bool split_word(std::string_view s, std::string_view& word, std::string_view& rest) {
  size_t space = s.find(' ');
  if (space == std::string_view::npos) return false;
  word = s.substr(0, space);
  rest = s.substr(space + 1);
  return true;
}

Stamp time_only(FileState& state, int32_t second, bool roll) {
  // From 23:59:50 (86390) to 00:00:10 (10) the clock falls by 86380, so the day moves on; from
  // 01:59 to 01:00 it falls by 3540 and the day stays. While no date is known there is no day to
  // advance, and the stamp carries kNoDay.
  if (roll && state.day != kNoDay && state.last_second - second > 3600) ++state.day;
  state.last_second = second;
  Stamp stamp;
  stamp.day = state.day;
  stamp.second = second;
  return stamp;
}

namespace {

// "Mar 04" or "Mar  4" at the start of s: the month and the day, and the
// length read.
bool month_and_day(std::string_view s, int& month, int& day, size_t& used) {
  size_t space = s.find(' ');
  if (space == std::string_view::npos || space > 12) return false;
  month = month_number(s.substr(0, space));
  if (month == 0) return false;
  size_t at = space + 1;
  // Skips the padding blank of a one-digit day, as in "Mar  4".
  if (at < s.size() && s[at] == ' ') ++at;
  if (at >= s.size() || !is_digit(s[at])) return false;
  day = s[at] - '0';
  ++at;
  // Takes one or two digits without a range check; the callers hand the day to day_number and test
  // for kNoDay.
  if (at < s.size() && is_digit(s[at])) day = day * 10 + (s[at++] - '0');
  used = at;
  return true;
}

int four_digits(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    if (!is_digit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// "Mon Mar 04 " or "Mon Mar  4 ": s from the month on, the month and the
// day, and the length read up to the blank after the day. The weekday is
// not looked at: it is whatever the locale called it.
bool after_weekday(std::string_view& s, int& month, int& mday, size_t& used) {
  size_t space = s.find(' ');
  if (space == std::string_view::npos || space > 12) return false;
  // s is the caller's own view, so used and the caller's later offsets count from the month, not
  // from the weekday.
  s.remove_prefix(space + 1);
  return month_and_day(s, month, mday, used) && used < s.size() && s[used] == ' ';
}

}  // namespace

bool read_ctime(std::string_view s, int32_t& day, int32_t& second) {
  int month, mday;
  size_t used;
  if (!after_weekday(s, month, mday, used)) return false;
  size_t time_used;
  second = time_of_day(s, used + 1, 1, time_used);
  // In "Mar 04 00:00:07 2019" used is 6 and the time takes 8, so the blank before the year is at
  // 15 and the year at 16.
  size_t at = used + 1 + time_used;
  if (second < 0 || at >= s.size() || s[at] != ' ') return false;
  day = day_number(four_digits(s, at + 1), month, mday);
  // Other text may follow the year after a blank; read_date, in contrast, wants s to end with the
  // year.
  return day != kNoDay && (s.size() == at + 5 || s[at + 5] == ' ');
}

bool read_date(std::string_view s, int32_t& day) {
  int month, mday;
  size_t used;
  if (!after_weekday(s, month, mday, used)) return false;
  day = day_number(four_digits(s, used + 1), month, mday);
  return day != kNoDay && s.size() == used + 5;
}

size_t read_iso_stamp(std::string_view s, FileState& state, Stamp& stamp) {
  // YYYY-MM-DD?HH:MM, the part shared by the lines of one minute
  constexpr size_t kMinute = 16;
  // Room for the minute and ":SS" is checked once here, which covers the fixed positions read
  // below up to the seconds.
  if (s.size() < kMinute + 3) return 0;
  // The key is stored only after its minute passed the checks below, so equal bytes need no second
  // parse.
  if (state.key_size == kMinute && std::memcmp(s.data(), state.key, kMinute) == 0) {
    stamp = state.key_stamp;
  } else {
    if (s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':') return 0;
    int32_t day = day_number(four_digits(s, 0), two_digits(s, 5), two_digits(s, 8));
    int h = two_digits(s, 11), m = two_digits(s, 14);
    if (day == kNoDay || h < 0 || h > 23 || m < 0 || m > 59) return 0;
    stamp = Stamp{};
    stamp.day = day;
    stamp.second = h * 3600 + m * 60;
    std::memcpy(state.key, s.data(), kMinute);
    state.key_size = kMinute;
    // Saved before seconds and zone are added, so a later line of the same minute starts from the
    // bare minute and does not inherit them.
    state.key_stamp = stamp;
  }
  int sec = s[kMinute] == ':' ? two_digits(s, kMinute + 1) : -1;
  if (sec < 0 || sec > 60) return 0;
  // Adds to the minute's start: 09:01:10 is 32460 + 10 = 32470. A leap second counts as 59, as in
  // time_of_day.
  stamp.second += sec == 60 ? 59 : sec;
  size_t at = kMinute + 3;
  // A fraction is skipped, whatever its length, and not kept in the stamp.
  if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
    ++at;
    while (at < s.size() && is_digit(s[at])) ++at;
  }
  if (at < s.size() && s[at] == 'Z') {
    stamp.zoned = true;
    return at + 1;
  }
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int sign = s[at] == '-' ? -1 : 1;
    int oh = two_digits(s, at + 1);
    if (oh < 0 || oh > 23) return at;  // not an offset: the stamp ends before it
    size_t end = at + 3;
    int om = 0;
    // The offset's minutes may follow a colon, follow directly or be absent: "-0530" gives -(5 *
    // 3600 + 30 * 60) = -19800, "-05" gives -18000.
    if (end < s.size() && s[end] == ':' && two_digits(s, end + 1) >= 0) {
      om = two_digits(s, end + 1);
      end += 3;
    } else if (two_digits(s, end) >= 0) {
      om = two_digits(s, end);
      end += 2;
    }
    if (om > 59) return at;
    stamp.zoned = true;
    stamp.offset = sign * (oh * 3600 + om * 60);
    return end;
  }
  return at;
}

char take_mark(std::string_view& nick) {
  // A nick of one character is left alone, so cutting the mark never makes it empty. One mark is
  // cut per call.
  if (nick.size() < 2) return 0;
  char mark;
  switch (nick[0]) {
    case '~': case '&': case '@': case '!': mark = '@'; break;
    case '%': case '+': mark = nick[0]; break;
    default: return 0;
  }
  nick.remove_prefix(1);
  return mark;
}

bool bracketed(std::string_view s, char open, char close, std::string_view& inside,
               std::string_view& rest) {
  if (s.empty() || s[0] != open) return false;
  // The first closing bracket ends the inside; nesting is not followed. inside and rest are
  // written only when both brackets are found.
  size_t end = s.find(close, 1);
  if (end == std::string_view::npos) return false;
  inside = s.substr(1, end - 1);
  rest = s.substr(end + 1);
  if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  return true;
}

bool bracket_stamp(std::string_view line, FileState& state, Stamp& stamp, std::string_view& body) {
  if (line.size() < 8 || line[0] != '[') return false;
  size_t used;
  int32_t second = time_of_day(line, 1, -1, used);
  if (second < 0 || line.size() < used + 3 || line[used + 1] != ']' || line[used + 2] != ' ') return false;
  // time_only changes state, so it comes after the bracket checks: a line that is refused must not
  // move the day.
  stamp = time_only(state, second, true);
  stamp.minute_only = used == 5;
  body = line.substr(used + 3);
  return true;
}

std::string_view parenthesised(std::string_view s) {
  // The brackets must enclose all of s; "(a) b" gives nothing.
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') return s.substr(1, s.size() - 2);
  return {};
}

Kind read_message(std::string_view s, Event& e) {
  if (!s.starts_with('<')) return Kind::unknown;
  size_t close = s.find('>');
  // The nick ends at the first '>', and a blank or tab must follow. e is not written before this
  // has passed, so callers can try another form after Kind::unknown.
  if (close == std::string_view::npos || close + 1 >= s.size() || (s[close + 1] != ' ' && s[close + 1] != '\t')) {
    return Kind::unknown;
  }
  std::string_view nick = s.substr(1, close - 1);
  e.mark = take_mark(nick);
  e.nick = nick;
  e.text = s.substr(close + 2);
  return Kind::message;
}

Kind read_action(std::string_view s, Event& e) {
  if (!split_word(s, e.nick, e.text)) e.nick = s;
  return Kind::action;
}

Kind read_joined_or_left(std::string_view s, Event& e) {
  if (take(s, "has joined ")) {
    e.channel = s;
    return Kind::join;
  }
  if (!take(s, "has left ")) return Kind::unknown;
  std::string_view tail;
  if (!split_word(s, e.channel, tail)) e.channel = s;
  e.text = parenthesised(tail);
  return Kind::part;
}

std::string_view unquoted(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

Kind read_znc_event(std::string_view s, Event& e) {
  std::string_view first, rest, host, after, tail;
  if (!split_word(s, first, rest)) return Kind::unknown;
  // These words come before the nick, so they are tested before first is taken as one.
  if (first == "Joins:" || first == "Parts:" || first == "Quits:") {
    if (!split_word(rest, e.nick, after)) {
      e.nick = rest;
      after = {};
    }
    // The host is optional; without it the reason is looked for right after the nick.
    if (bracketed(after, '(', ')', host, tail)) e.host = host;
    else tail = after;
    if (first[0] == 'J') return Kind::join;
    e.text = parenthesised(tail);
    return first[0] == 'P' ? Kind::part : Kind::quit;
  }
  e.nick = first;
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    // The view is passed by value, so after is still whole for the "Quit" test when this does not
    // match.
    if (Kind kind = read_joined_or_left(after, e); kind != Kind::unknown) return kind;
    if (after == "Quit" || take(after, "Quit ")) {
      e.text = parenthesised(after == "Quit" ? std::string_view{} : after);
      return Kind::quit;
    }
    e.host = {};
    return Kind::unknown;
  }
  if (take(rest, "was kicked by ")) {
    if (!split_word(rest, e.other, tail)) e.other = rest;
    e.text = parenthesised(tail);
    return Kind::kick;
  }
  if (take(rest, "is now known as ")) {
    e.other = rest;
    return Kind::nick;
  }
  if (take(rest, "changes topic to ")) {
    e.text = unquoted(rest);
    return Kind::topic;
  }
  if (take(rest, "sets mode: ")) {
    // The setter goes in other, and nick, filled from first above, is emptied again.
    e.other = first;
    e.nick = {};
    e.text = rest;
    while (!e.text.empty() && e.text.back() == ' ') e.text.remove_suffix(1);
    return Kind::mode;
  }
  e.nick = {};
  return Kind::unknown;
}

}  // namespace loquax::import
