// limnoria's ChannelLogger: ISO stamps, most with their offset
// ("2016-07-08T11:58:38+0000"), two spaces, then "<nick> text",
// "* nick action", "-nick- notice" or "*** " and an event.
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

Kind event(std::string_view s, Event& e) {
  std::string_view first, rest, mask, after;
  // A word followed by a bracketed mask can only become a join, part, quit or notice here;
  // anything else goes on to read_znc_event().
  if (split_word(s, first, rest) && bracketed(rest, '<', '>', mask, after)) {
    e.nick = first;
    // The mask is "nick!user@host" or "user@host".
    size_t bang = mask.find('!');
    e.host = bang == std::string_view::npos ? mask : mask.substr(bang + 1);
    if (Kind kind = read_joined_or_left(after, e); kind != Kind::unknown) return kind;
    if (after.starts_with("has quit")) {
      size_t open = after.find('(');
      // The reason starts at the first '(', skipping "IRC" in "has quit IRC (Quit: leaving)"; a
      // quit without one gets an empty text.
      e.text = open == std::string_view::npos ? std::string_view{} : parenthesised(after.substr(open));
      return Kind::quit;
    }
    return as_notice(e, s);
  }
  // Kicks, nick changes, topics and modes are worded as znc words them.
  Kind kind = read_znc_event(s, e);
  return kind == Kind::unknown ? as_notice(e, s) : kind;
}

// Kind::unknown means the stamp or the space after it did not fit, or nothing follows; past that
// point, an unrecognised body becomes a notice.
Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  size_t used = read_iso_stamp(line, state, e.stamp);
  // Requiring a character beyond the space makes line[used + 1] valid below.
  if (used == 0 || used + 1 >= line.size() || line[used] != ' ') return Kind::unknown;
  // One or two spaces are accepted after the stamp; a third would stay in the body.
  std::string_view body = line.substr(line[used + 1] == ' ' ? used + 2 : used + 1);
  if (std::string_view s = body; take(s, "*** ")) return event(s, e);
  if (std::string_view s = body; take(s, "* ")) return read_action(s, e);
  // "-ChanServ- welcome" is no message, so it reaches the notice below with its dashes.
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

// The join, part and quit samples carry masks; the nick, topic, mode and kick ones have none and
// so exercise read_znc_event().
const Sample kSamples[] = {
    {"2019-03-04T09:00:00+0000  *** alice <alice!~alice@host.example> has joined #chan", Kind::join},
    {"2019-03-04T09:01:10+0000  <alice> hello, world :)", Kind::message},
    {"2019-03-04T09:03:00+0000  * bob waves", Kind::action},
    {"2019-03-04T09:04:00+0000  *** bob is now known as bobby", Kind::nick},
    {"2019-03-04T09:05:00+0000  *** alice changes topic to \"release on friday\"", Kind::topic},
    {"2019-03-04T09:06:00+0000  *** alice sets mode: +o bobby", Kind::mode},
    {"2019-03-04T09:07:00+0000  *** eve was kicked by alice (spam)", Kind::kick},
    {"2019-03-04T09:08:00+0000  *** carol <carol!~c@h> has left #chan (bye)", Kind::part},
    {"2019-03-04T09:09:00+0000  *** dave <dave!~d@h> has quit IRC (Quit: leaving)", Kind::quit},
    {"2019-03-04T09:10:00+0000  -ChanServ- welcome", Kind::notice},
};

}  // namespace

extern const Format kLimnoria{"limnoria", read, kSamples};

}  // namespace loquax::import
