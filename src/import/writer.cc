#include "import/writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/date_lines.h"
#include "base/write_all.h"

namespace loquax::import {

namespace {

// A gap of more days than this gets a single date line: a date so far off
// comes from a broken line, not from a quiet channel.
constexpr int32_t kGapMax = 36525;

// Appends pieces to a line in the output's room; each piece is cut to the
// longest line first, so that a line fits the room whatever its pieces.
// Zero bytes are left out: loquax ends a line at its first one, so the rest
// of the line would be lost, and no text of a log holds one. They are
// looked for once in the whole line, and not at all in the line of an
// event that its reader knows to be clean.
class Line {
 public:
  Line(char* at, bool clean) : start_(at), p_(at), clean_(clean) {}
  Line& operator<<(std::string_view s) {
    size_t n = s.size() < kWholeLineMax ? s.size() : kWholeLineMax;
    if (n != 0) std::memcpy(p_, s.data(), n);  // an empty view may have no data at all
    p_ += n;
    return *this;
  }
  Line& operator<<(char c) {
    *p_++ = c;
    return *this;
  }
  // Ends the line, cut to kWholeLineMax bytes; its length with the line feed.
  size_t end() {
    if (!clean_) {
      if (auto* zero = static_cast<char*>(std::memchr(start_, '\0', static_cast<size_t>(p_ - start_)))) {
        p_ = std::remove(zero, p_, '\0');
      }
    }
    size_t n = static_cast<size_t>(p_ - start_);
    if (n > kWholeLineMax) n = cut(kWholeLineMax);
    start_[n] = '\n';
    return n + 1;
  }

 private:
  // Where to cut at most at: not inside a UTF-8 character.
  size_t cut(size_t at) const {
    for (size_t back = 1; back <= 3; ++back) {
      auto c = static_cast<unsigned char>(start_[at - back]);
      if ((c & 0xC0) != 0x80) {
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? at - back : at;
      }
    }
    return at;
  }

  char* start_;
  char* p_;
  bool clean_;
};

// The pieces of one line of any kind, with the line feed.
constexpr size_t kPieces = 8;
static_assert(kPieces * kWholeLineMax + 64 <= Output::kRoom);

void stamp(Line& line, int32_t minute) {
  char hhmm[6] = {static_cast<char>('0' + minute / 600), static_cast<char>('0' + minute / 60 % 10), ':',
                  static_cast<char>('0' + minute % 60 / 10), static_cast<char>('0' + minute % 10), ' '};
  line << std::string_view(hhmm, 6);
}

// Whether loquax takes an event text (what follows the nick of a "-!-"
// line) for one of the events it credits.
bool crediting_phrase(std::string_view e) {
  if (e.starts_with(kTopicPhrase) || e.starts_with(kKickPhrase) || e.starts_with(kNickPhrase)) {
    return true;
  }
  if (e.empty() || e[0] != '[') return false;
  size_t close = e.find(']', 1);
  return close != std::string_view::npos && close + 2 <= e.size() && e.substr(close + 2).starts_with(kJoinPhrase);
}

// Channel names hold no space: what follows one would shift the fields
// that loquax finds after the name.
std::string_view channel_name(std::string_view c) {
  size_t space = c.find(' ');
  return space == std::string_view::npos ? c : c.substr(0, space);
}

}  // namespace

bool reads_as_event(std::string_view text) {
  if (text.starts_with(kModePrefix)) return true;
  // The nick ends at the first space of its 51 bytes; none makes it too long.
  size_t space = text.substr(0, 51).find(' ');
  if (space == std::string_view::npos) return false;
  return crediting_phrase(text.substr(space + 1));
}

Output::Output(size_t buffer) : size_(std::max(buffer, 2 * kRoom)), buf_(new char[size_]) {}

void Output::open_stdout() {
  fd_ = 1;
  path_ = "standard output";
}

bool Output::open_file(const std::string& path, std::string& error) {
  if (!file_.open(path)) {
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  fd_ = file_.fd();
  path_ = path;
  return true;
}

void Output::flush() {
  if (sink_ != nullptr) {
    sink_->append(buf_.get(), used_);
    used_ = 0;
    return;
  }
  if (errno_ == 0) errno_ = write_all(fd_, buf_.get(), used_);
  used_ = 0;  // after a failure the rest is dropped: commit() reports it
}

void Output::append(std::string_view bytes) {
  if (bytes.size() >= size_) {
    // Written as they are, not copied through the buffer.
    flush();
    if (sink_ != nullptr) sink_->append(bytes);
    else if (errno_ == 0) errno_ = write_all(fd_, bytes.data(), bytes.size());
    return;
  }
  while (!bytes.empty()) {
    size_t n = bytes.size() < kRoom ? bytes.size() : kRoom;
    std::memcpy(room(n), bytes.data(), n);
    wrote(n);
    bytes.remove_prefix(n);
  }
}

bool Output::finish(std::string& error) {
  flush();
  if (errno_ == 0) return true;
  error = std::strerror(errno_);
  return false;
}

bool Output::commit(std::string& error) {
  flush();
  if (fd_ == file_.fd() && fd_ >= 0) {
    if (errno_ != 0) file_.discard();
    else if (!file_.commit()) errno_ = errno != 0 ? errno : EIO;
    fd_ = -1;
  }
  if (errno_ != 0) {
    error = std::strerror(errno_);
    return false;
  }
  return true;
}

void Writer::day_line(int32_t day) {
  Line line(out_.room(64), true);
  line << day_changed_line(day);
  out_.wrote(line.end());
}

// loquax takes each date line for one day more, whatever its date: a line
// earlier than the latest date (a bouncer's playback, files that overlap)
// stays under that date, for a date line back and one forward again would
// count two days that never were.
void Writer::new_day(int32_t day) {
  if (last_day_ != kNoDay && day < last_day_ && last_day_ - day <= kGapMax) return;
  if (last_day_ != kNoDay && day > last_day_ && day - last_day_ <= kGapMax) {
    for (int32_t d = last_day_ + 1; d <= day; ++d) day_line(d);
  } else {
    day_line(day);
  }
  last_day_ = day;
}

bool Writer::continues(const Event& e, const OutTime& t) const {
  return waiting_ && e.kind == Kind::mode && e.letter && e.other == setter_ && e.channel == channel_ &&
         t.day == waiting_time_.day && t.minute == waiting_time_.minute && t.second == waiting_time_.second;
}

// "+o bob" after "+v alice" makes "+vo alice bob"; "-o bob" after it
// "+v-o alice bob".
void Writer::join_letter(std::string_view text) {
  size_t space = text.find(' ');
  std::string_view flags = text.substr(0, space);
  char sign = 0;
  for (char c : flags_) {
    if (c == '+' || c == '-') sign = c;
  }
  for (char c : flags) {
    if (c == '+' || c == '-') {
      if (c == sign) continue;
      sign = c;
    }
    flags_ += c;
  }
  if (space != std::string_view::npos) {
    if (!arguments_.empty()) arguments_ += ' ';
    arguments_.append(text.substr(space + 1));
  }
}

void Writer::finish() {
  if (!waiting_) return;
  waiting_ = false;
  std::string modes = flags_;
  if (!arguments_.empty()) modes.append(" ").append(arguments_);
  Event e;
  e.kind = Kind::mode;
  e.other = setter_;
  e.channel = channel_;
  e.text = modes;
  write_line(e, waiting_time_);
}

void Writer::write(const Event& e, const OutTime& t) {
  if (continues(e, t)) {
    join_letter(e.text);
    return;
  }
  finish();
  if (t.day != kNoDay) {
    if (started_ && t.day != last_day_) new_day(t.day);
    else if (!started_ && e.kind != Kind::marker) last_day_ = t.day;
  }
  if (e.kind == Kind::marker) return;
  // The client opens every log with its date: without it loquax would take
  // the first day's lines for lines before the first date, which no month,
  // weekday or last sight holds.
  if (!started_ && t.day != kNoDay && !(e.kind == Kind::session && e.text != "closed")) {
    Line line(out_.room(64), true);
    line << log_line(true, t.day, t.minute * 60 + t.second);
    out_.wrote(line.end());
  }
  started_ = true;
  if (e.kind == Kind::mode && e.letter) {
    waiting_ = true;
    waiting_time_ = t;
    flags_.clear();
    arguments_.clear();
    setter_.assign(e.other);
    channel_.assign(e.channel);
    join_letter(e.text);
    return;
  }
  write_line(e, t);
}

void Writer::write_line(const Event& e, const OutTime& t) {
  Line line(out_.room(kPieces * kWholeLineMax + 64), e.clean);
  if (e.kind == Kind::session) {
    line << log_line(e.text != "closed", t.day, t.minute * 60 + t.second);
    out_.wrote(line.end());
    return;
  }
  stamp(line, t.minute);
  std::string_view channel = channel_name(e.channel);
  switch (e.kind) {
    case Kind::message:
      line << '<';
      if (e.mark != 0) line << e.mark;
      line << e.nick << "> " << e.text;
      break;
    case Kind::action:
      line << " * " << e.nick << ' ' << e.text;
      break;
    case Kind::join:
      line << "-!- " << e.nick << " [" << e.host << "] " << kJoinPhrase << ' ' << channel;
      break;
    case Kind::part:
      line << "-!- " << e.nick << " [" << e.host << "] has left " << channel << " [" << e.text << ']';
      break;
    case Kind::quit:
      line << "-!- " << e.nick << " [" << e.host << "] has quit [" << e.text << ']';
      break;
    case Kind::kick:
      line << "-!- " << e.nick << ' ' << kKickPhrase << ' ' << channel << " by " << e.other << " [" << e.text << ']';
      break;
    case Kind::nick:
      line << "-!- " << e.nick << ' ' << kNickPhrase << ' ' << e.other;
      break;
    case Kind::topic:
      line << "-!- " << e.nick << ' ' << kTopicPhrase << ' ' << channel << " to: " << e.text;
      break;
    case Kind::mode:
      // Nicks hold no dot: a setter with one is a server, which loquax's
      // layout names apart and credits with nothing.
      line << "-!- " << (e.other.find('.') == std::string_view::npos ? kModePrefix : "ServerMode/") << channel
           << " [" << e.text << "] by " << e.other;
      break;
    case Kind::notice: {
      // A notice that loquax would take for an event gets an empty nick
      // field, and a dot too when its text alone reads as one: the text as
      // it is written, without its zero bytes.
      std::string_view text = e.text;
      if (!e.clean && text.find('\0') != std::string_view::npos) {
        notice_.assign(text);
        std::erase(notice_, '\0');
        text = notice_;
      }
      if (!reads_as_event(text)) line << "-!- " << text;
      else if (!crediting_phrase(text)) line << "-!-  " << text;
      else line << "-!-  ." << text;
      break;
    }
    default:  // other: the line as it stood
      line << e.text;
      break;
  }
  out_.wrote(line.end());
}

}  // namespace loquax::import
