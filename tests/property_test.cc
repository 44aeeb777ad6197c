// Property test: thousands of generated, broken and mutated logs go through
// the parser and the page writer. Whatever the bytes, the parse never fails,
// the store keeps its invariants, parsing a log twice counts everything
// twice, CR LF line ends read as LF ones, and the page is well-formed XML
// in the charset it declares (a sample of them valid XHTML 1.0 Strict), a
// page of `charset : UTF-8` valid UTF-8.
//
// Every case is rebuilt from the seed and its number alone, so a failure
// names both and shows the head of the log.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/parse_log.h"
#include "run/config.h"
#include "store/fatal.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/invariants.h"

namespace fs = std::filesystem;

namespace loquax::test {
namespace {

constexpr uint64_t kSeed = 0x6c6f7175617821ull;
// The test loop runs numbers 0 to 2499. make_case turns 499, 999, 1499, 1999 and 2499 into the big
// logs, so a count below 500 would run none of them.
constexpr int kCases = 2500;
// Language goes by number % 11, and 12 leaves 1 when divided by 11, so the checked cases 0, 12, 24
// step through languages 0, 1, 2 and reach each one. A multiple of 11 here would check a single
// language.
constexpr int kValidEvery = 12;  // one page in so many is checked against the DTD
// The loop counts cases, and a kTwoPages case leaves two pages, so one run can be handed more than
// 500 files.
constexpr int kBatch = 500;      // pages per xmllint run
constexpr int kLanguages = 11;
// Where this file is absent the DTD check is skipped without a failure, and the pages are still
// checked for well-formedness.
constexpr const char* kStrictDtd =
    "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml1-20020801/xhtml1-strict.dtd";

// The 64-bit state is the whole generator, so it fixes the draws that follow. One draw added or
// taken out in a generator shifts those after it and so changes the rest of that case.
struct Rng {
  uint64_t state;
  // SplitMix64: the state moves on by an odd constant, so it passes through all 2^64 values before
  // repeating, and the shifts and multiplications scramble a copy of it. Unsigned overflow wraps
  // and is part of the method.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n of 0 it gives 0 and draws nothing, which spares a division by zero but
  // leaves the state where it was.
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
  // Both ends are included: range(0, 15) is below(16). lo must not exceed hi.
  int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<size_t>(hi - lo + 1))); }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  // Entries have equal weight, so a table makes one likelier by repeating it: text_of's kEnds
  // holds "" three times in eleven.
  template <typename T, size_t N>
  const T& pick(const T (&a)[N]) { return a[below(N)]; }
};

// ------------------------------------------------------------ generators

// Bytes that steer the parser: separators, terminators, marks, digits, line
// ends, NUL, control codes and bytes above 127.
constexpr char kInteresting[] = {'\n', '\r', '\0', ' ', '<', '>', '*', '-', '!', ':', '@', '%', '+',
                                 '[', ']', '&', '"', '\'', '0', '1', '2', '9', 'a', 'z', '\t',
                                 '\x02', '\x03', '\x0f', '\x16', '\x1f', '\x7f', '\x80', '\xa0',
                                 '\xe9', '\xff'};

// decoration tests a switch before it draws, so a default Flavour adds no bytes and uses up no
// random numbers.
struct Flavour {
  bool high = false;      // bytes 0x80 to 0xFF
  bool controls = false;  // mIRC formatting codes
  bool markup = false;  // characters XML escapes
};

// Either number may be missing, so the result can be the bare code, a colour alone, or a comma and
// background with no colour before them, as in "\x03" followed by ",42".
std::string colour_code(Rng& r) {
  std::string s = "\x03";
  if (r.chance(80)) s += std::to_string(r.range(0, 15));
  if (r.chance(50)) s += "," + std::to_string(r.range(0, 99));
  return s;
}

// The pieces add up: one call can give a control code, then a high byte or sequence, then markup.
// Often it gives "", which nick_of relies on to fall back to a plain character.
std::string decoration(Rng& r, const Flavour& f) {
  std::string s;
  if (f.controls && r.chance(30)) {
    static const char* const kCodes[] = {"\x02", "\x0f", "\x16", "\x1f"};
    s += r.chance(40) ? colour_code(r) : std::string(r.pick(kCodes));
  }
  if (f.high && r.chance(30)) {
    // UTF-8 of every length, marks, the code points XML forbids, and
    // sequences that are no UTF-8 at all; or one byte past ASCII.
    static const char* const kUtf8[] = {"\xc3\xa9", "e\xcc\x81", "\xf0\x9f\x98\x80", "\xe6\xbc\xa2\xe5\xad\x97",
                                        "\xd0\x9f\xd1\x80\xd0\xb8", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xef\xbb\xbf",
                                        "\xc2\x85", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\xf0\x9f"};
    if (r.chance(50)) s += r.pick(kUtf8);
    else s += static_cast<char>(r.range(0x80, 0xff));
  }
  // "&amp;" and "&#0;" already look like references, so they show whether the page escapes the
  // ampersand of plain text. A reference to character 0 and a bare "]]>" are both errors in XML
  // text.
  if (f.markup && r.chance(20)) {
    static const char* const kMarkup[] = {"&", "<", ">", "\"", "'", "&amp;", "]]>", "&#0;"};
    s += r.pick(kMarkup);
  }
  return s;
}

// A nick of exactly len bytes that holds no byte of avoid.
std::string nick_of(Rng& r, size_t len, const Flavour& f, std::string_view avoid) {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789[]\\`^{}|_-";
  std::string s;
  // The loop ends only because kChars holds characters outside avoid. The callers avoid a space,
  // "<" or ">", none of which is in kChars; an avoid that covered all of kChars would never let s
  // grow.
  while (s.size() < len) {
    std::string piece = decoration(r, f);
    if (piece.empty()) piece = kChars[r.below(kChars.size())];
    for (char c : piece) {
      // The length is counted in bytes, so a UTF-8 sequence can be cut at the end of the nick or
      // lose nothing but its tail. That is wanted here, since the parser must take any bytes.
      if (s.size() < len && avoid.find(c) == std::string_view::npos) s += c;
    }
  }
  return s;
}

// A nick from a small cast, so that lines meet again under one user.
std::string cast_nick(Rng& r, const Flavour& f, std::string_view avoid) {
  // None of these names holds a terminator that avoid_of can return, so the filter below takes
  // bytes from the decoration only and the nick is never empty.
  static const char* const kCast[] = {"alice", "bob", "Carol", "dave", "eve", "_x_", "[m]", "z"};
  std::string n = r.pick(kCast);
  if (r.chance(15)) n += decoration(r, f);
  std::string out;
  for (char c : n) {
    if (avoid.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string time_of(Rng& r) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", r.range(0, 23), r.range(0, 59));
  return buf;
}

std::string text_of(Rng& r, const Flavour& f) {
  static const char* const kWords[] = {"hello", "the",   "a",        "lol", "C++",   "don't",  "is",
                                       "WORD",  "x-ray", "12", "3.14", "it's", "you", "later", "ok"};
  std::string s;
  // The tail is 0 to 7 bytes with no space among them, which keeps the address one word. The space
  // added here and the one put before the next word leave two in a row.
  if (r.chance(8)) s += (r.chance(50) ? "http://example.org/" : "https://example.org/") + nick_of(r, r.below(8), f, " ") + " ";
  int n = r.range(0, 8);
  for (int i = 0; i < n; ++i) {
    if (!s.empty()) s += ' ';
    s += r.pick(kWords);
    s += decoration(r, f);
  }
  // With no address, no words and an empty end the text is "", so message lines with nothing after
  // the nick occur too.
  static const char* const kEnds[] = {"", "", "", "?", "!", " :)", " :(", ":)", " :", "?!", " ("};
  s += r.pick(kEnds);
  return s;
}

// kForms is the number of forms and bounds both r.below(kForms) and the loop in nick_windows. A
// new form goes before it and needs its case in message_line and avoid_of, whose defaults would
// otherwise take it.
enum Form { kPlain, kMarked, kAction, kReversed, kReversedLate, kForms };

// A message line of form f, its nick and text given.
std::string message_line(Rng& r, const std::string& t, Form f, const std::string& nick,
                         const std::string& text) {
  static const char kMarks[] = {'@', '%', '+', ' '};
  // After a five-byte time the nick starts at byte 7 for kPlain, 8 for kMarked and kAction, 10 for
  // kReversed and 11 for kReversedLate. For kReversed, "12:00 <> " takes nine bytes and the space
  // or x the tenth.
  switch (f) {
    case kPlain: return t + " <" + nick + "> " + text;
    case kMarked: return t + " <" + r.pick(kMarks) + nick + "> " + text;
    case kAction: return t + (r.chance(80) ? " " : "x") + "* " + nick + " " + text;
    case kReversed: return t + " <> " + (r.chance(50) ? " " : "x") + nick + "<->  " + text;
    default: return t + " <> > " + nick + "<->  " + text;  // nick from byte 11
  }
}

// The terminator each form's nick must not hold.
std::string_view avoid_of(Form f) {
  switch (f) {
    case kAction: return " ";
    case kReversed: case kReversedLate: return "<";
    default: return ">";
  }
}

// Event texts that follow "HH:MM -!- nick ".
std::string event_text(Rng& r, const Flavour& f) {
  switch (r.below(6)) {
    case 0: return "changed the topic of #chan to: " + text_of(r, f);
    case 1: return "was kicked from #chan by " + cast_nick(r, f, " ") + " [" + text_of(r, f) + "]";
    case 2: return "is now known as " + cast_nick(r, f, " ");
    case 3: return "[~u@host.example] has joined #chan";
    case 4: return "[~u@host] has quit [Quit: " + text_of(r, f) + "]";
    // A join whose bracket never closes, so a search for "]" may run to the end of the line.
    default: return "[x has joined";
  }
}

std::string valid_line(Rng& r, const Flavour& f) {
  std::string t = time_of(r);
  // One draw split into bands: 60 in 100 are messages, 22 events of a nick, 6 mode changes, 6 day
  // changes, 3 log openings, and 3 a time followed by loose text.
  int k = static_cast<int>(r.below(100));
  if (k < 60) {
    auto form = static_cast<Form>(r.below(kForms));
    return message_line(r, t, form, cast_nick(r, f, avoid_of(form)), text_of(r, f));
  }
  if (k < 82) return t + " -!- " + cast_nick(r, f, " ") + " " + event_text(r, f);
  if (k < 88) return t + " -!- mode/#chan [+o " + cast_nick(r, f, " ") + "] by " + cast_nick(r, f, " ");
  if (k < 94) return "--- Day changed Mon Mar 04 2019";
  if (k < 97) return "--- Log opened Mon Mar 04 00:00:00 2019";
  return t + " " + text_of(r, f);
}

std::string join_lines(const std::vector<std::string>& lines, Rng& r, bool mixed_ends) {
  // Some of these are not one line end: "\n\n" adds an empty line, and a lone "\r" holds no line
  // feed, so the next line follows on the same one.
  static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n", "\n\n"};
  std::string log;
  for (const std::string& l : lines) {
    log += l;
    log += mixed_ends && r.chance(40) ? r.pick(kEnds) : "\n";
  }
  // Only one byte goes: after "\r\n" a "\r" is left at the end of the log. The test for empty is
  // needed because pop_back on an empty string is undefined.
  if (!log.empty() && r.chance(20)) log.pop_back();  // a last line without its line feed
  return log;
}

std::string valid_log(Rng& r, const Flavour& f, int lo, int hi) {
  std::vector<std::string> lines;
  int n = r.range(lo, hi);
  for (int i = 0; i < n; ++i) lines.push_back(valid_line(r, f));
  return join_lines(lines, r, false);
}

std::string random_bytes(Rng& r) {
  std::string s(r.below(3000), '\0');
  // Decided once for the log, so a log is either all steering bytes or all uniform ones. The size
  // is 0 to 2999, which makes the empty log a case as well.
  bool steered = r.chance(50);
  for (char& c : s) c = steered ? r.pick(kInteresting) : static_cast<char>(r.next());
  return s;
}

// Lines around the 1999-byte read and beyond it, whose rest may itself read
// as a message.
std::string long_lines(Rng& r) {
  static const size_t kLengths[] = {1996, 1997, 1998, 1999, 2000, 2001, 2500, 3996, 3997, 3998, 5000};
  Flavour f;
  std::vector<std::string> lines;
  int n = r.range(1, 8);
  for (int i = 0; i < n; ++i) {
    size_t len = r.pick(kLengths);
    std::string l = message_line(r, time_of(r), static_cast<Form>(r.below(kForms)), "longwinded", "");
    // The lower bound leaves room for the tail: with a first read of 1999 bytes its 23 bytes end
    // at 2022, so the resize to len further down cannot cut it off.
    if (len > 2040 && r.chance(40)) {
      l.resize(kLineMax, 'x');  // what follows the first read reads as a message
      l += "12:00 <tail> follows :)";
    }
    static const char* const kFill[] = {"w", "word", "http://x", "&", "<"};
    while (l.size() < len) l += std::string(" ") + r.pick(kFill);
    // The fill goes a word at a time and may overshoot; this cuts the line to the exact length
    // under test.
    l.resize(len);
    lines.push_back(l);
    if (r.chance(50)) lines.push_back(valid_line(r, f));
  }
  return join_lines(lines, r, r.chance(30));
}

std::string with_nuls(Rng& r) {
  std::string log = valid_log(r, Flavour{}, 1, 30);
  int n = r.range(1, 10);
  // The position may equal the size, which appends, so a zero byte can also be the last of the
  // log.
  for (int i = 0; i < n; ++i) log.insert(r.below(log.size() + 1), 1, '\0');
  if (r.chance(30)) log.insert(0, 1, '\0');
  return log;
}

std::string mixed_ends(Rng& r) {
  std::vector<std::string> lines;
  int n = r.range(1, 40);
  for (int i = 0; i < n; ++i) lines.push_back(valid_line(r, Flavour{}));
  return join_lines(lines, r, true);
}

// f is taken by value because markup is drawn here for each log; what the caller set for it is
// overwritten.
std::string flavoured(Rng& r, Flavour f) {
  f.markup = r.chance(50);
  return valid_log(r, f, 1, 60);
}

// Nicks of every length around each form's window.
std::string nick_windows(Rng& r) {
  Flavour f;
  f.high = r.chance(30);
  f.controls = r.chance(30);
  f.markup = r.chance(30);
  std::vector<std::string> lines;
  // Seven lengths, each in the five message forms and in three event lines, give 56 lines, and the
  // two 300-byte nicks below bring them to 58.
  for (size_t len = 47; len <= 53; ++len) {
    for (int form = 0; form < kForms; ++form) {
      auto fm = static_cast<Form>(form);
      lines.push_back(message_line(r, time_of(r), fm, nick_of(r, len, f, avoid_of(fm)), text_of(r, f)));
    }
    std::string t = time_of(r);
    std::string nick = nick_of(r, len, f, " ");
    lines.push_back(t + " -!- " + nick + " " + event_text(r, f));
    // Here the kicker has the length under test and the kicked nick stays short, so a limit on the
    // second nick of the line is reached on its own.
    lines.push_back(t + " -!- " + nick_of(r, r.range(1, 9), f, " ") + " was kicked from #c by " +
                    nick_of(r, len, f, " ") + " [r]");
    lines.push_back(t + " -!- mode/#c [+b x] by " + nick_of(r, len, f, " "));
  }
  lines.push_back(time_of(r) + " -!- mode/#c [+b x] by " + nick_of(r, 300, f, " "));
  lines.push_back(time_of(r) + " -!- x was kicked from #c by " + nick_of(r, 300, f, " "));
  std::vector<std::string> shuffled;
  // Lines are drawn out one by one in random order, so a short nick can follow a long one and
  // would show bytes left over from it.
  while (!lines.empty()) {
    size_t i = r.below(lines.size());
    shuffled.push_back(lines[i]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return join_lines(shuffled, r, false);
}

// Every event line cut short at every byte.
std::string phrase_cuts(Rng& r) {
  Flavour f;
  // One log in five has a 50-byte nick, the others 0 to 11 bytes. Length 0 gives an empty nick,
  // with two spaces in a row before the phrase.
  std::string nick = nick_of(r, r.chance(20) ? 50 : r.below(12), f, " ");
  std::string t = time_of(r);
  const std::string full[] = {
      t + " -!- " + nick + " changed the topic of #chan to: new topic",
      t + " -!- " + nick + " was kicked from #chan by kicker [reason]",
      t + " -!- " + nick + " is now known as other",
      t + " -!- " + nick + " [x] has joined #chan",
      t + " -!- mode/#chan [+o x] by " + nick,
  };
  std::vector<std::string> lines;
  for (const std::string& l : full) {
    // The bound is inclusive, so the empty line and the whole one are both there: "12:00 -!- bob
    // is now known as other" has 35 bytes and gives 36 lines.
    for (size_t cut = 0; cut <= l.size(); ++cut) {
      lines.push_back(l.substr(0, cut));
      if (r.chance(10)) lines.push_back(l.substr(0, cut) + " ");
    }
  }
  return join_lines(lines, r, r.chance(20));
}

std::string mutated(Rng& r) {
  std::string log = r.chance(80) ? valid_log(r, Flavour{true, true, true}, 1, 30) : nick_windows(r);
  int n = r.range(1, 30);
  for (int i = 0; i < n; ++i) {
    // at may equal the size, also when earlier steps have emptied the log. The cases that touch an
    // existing byte test for that; insert and substr accept it, and find then finds nothing.
    size_t at = r.below(log.size() + 1);
    switch (r.below(6)) {
      case 0:
        if (at < log.size()) log[at] = static_cast<char>(log[at] ^ (1 << r.below(8)));
        break;
      case 1:
        if (at < log.size()) log[at] = r.pick(kInteresting);
        break;
      case 2:
        log.insert(at, 1, r.chance(50) ? r.pick(kInteresting) : static_cast<char>(r.next()));
        break;
      case 3:
        if (at < log.size()) log.erase(at, 1 + r.below(8));
        break;
      case 4: {
        // The piece is a copy of up to 79 bytes, line feeds included, so inserting it elsewhere
        // can repeat whole lines or start one in the middle of another.
        std::string piece = log.substr(at, r.below(80));
        log.insert(r.below(log.size() + 1), piece);
        break;
      }
      default: {
        size_t lf = log.find('\n', at);
        if (lf != std::string::npos) log.erase(lf, 1);  // two lines become one
      }
    }
  }
  return log;
}

// Time fields out of range or not numbers at all, in every message form.
std::string bad_times(Rng& r) {
  static const char* const kTimes[] = {"24:00", "-1:5",  "-1:05", "ab:cd", "99:99", "23:60", "00:-1",
                                       " 9:07", "+1:+5", "-0:-0", "  :  ", "1:",    "-9:-9", "23:59",
                                       "00:00", "12:75", "+9:xx", "0x:1f"};
  Flavour f;
  std::vector<std::string> lines;
  int n = r.range(5, 40);
  for (int i = 0; i < n; ++i) {
    auto form = static_cast<Form>(r.below(kForms));
    std::string t = r.pick(kTimes);
    // No entry is longer than five bytes, so this only pads. Left unpadded, "1:" moves the rest of
    // the line three bytes to the left, and the marks of the form are no longer in their columns.
    if (r.chance(50)) t.resize(5, ' ');
    lines.push_back(message_line(r, t, form, cast_nick(r, f, avoid_of(form)), text_of(r, f)));
  }
  return join_lines(lines, r, false);
}

// Many day changes and many users: the last-days window overflows and the
// ranking runs past fifty.
std::string crowd(Rng& r) {
  Flavour f;
  f.markup = r.chance(50);
  f.high = r.chance(50);
  std::vector<std::string> lines;
  int n = r.range(50, 400);
  for (int i = 0; i < n; ++i) {
    if (r.chance(8)) {
      lines.push_back("--- Day changed Tue Mar 05 2019");
    } else {
      auto form = static_cast<Form>(r.below(kForms));
      // Nicks of 0 to 12 random characters seldom repeat, unlike those of cast_nick, so nearly
      // each message brings a new user; length 0 gives the empty nick.
      lines.push_back(message_line(r, time_of(r), form, nick_of(r, r.range(0, 12), f, avoid_of(form)),
                                   text_of(r, f)));
    }
  }
  return join_lines(lines, r, false);
}

// A log larger than the reader's block, with long lines and CR bytes, so
// that lines straddle the block boundaries.
std::string big(Rng& r) {
  std::string log;
  // The bound is 5 * 2^18 = 1310720 bytes; the last chunk may take the log past it.
  while (log.size() < (size_t{5} << 18)) {
    log += r.chance(3) ? long_lines(r) : valid_log(r, Flavour{}, 50, 200);
    // join_lines sometimes drops the last line feed of a chunk. Without this one the chunk's last
    // line would then run into the first line of the next; otherwise it makes an empty line.
    log += "\n";
  }
  return log;
}

// make is a plain function pointer, so only lambdas without captures fit and a generator's input
// is the Rng alone.
struct Kind {
  const char* name;
  std::string (*make)(Rng&);
};

// The draw is even over the 13 entries. Adding, removing or moving one changes which log a case
// number stands for. The big logs are not listed, because make_case picks them by number.
const Kind kKinds[] = {
    {"random bytes", random_bytes},
    {"valid", [](Rng& r) { return valid_log(r, Flavour{}, 1, 80); }},
    {"long lines", long_lines},
    {"NULs", with_nuls},
    {"CR and LF", mixed_ends},
    {"control codes", [](Rng& r) { return flavoured(r, Flavour{false, true, false}); }},
    {"high bytes", [](Rng& r) { return flavoured(r, Flavour{true, false, false}); }},
    {"nick windows", nick_windows},
    {"event phrases cut", phrase_cuts},
    {"mutated", mutated},
    {"mutated", mutated},  // twice: the kind that reaches the most corners
    {"bad times", bad_times},
    {"crowd", crowd},
};

// How run uses the store: one parse, the same log parsed again, a second log parsed before the
// page, or a page after each of two logs. The order must match kPlans in describe, which is
// indexed by it.
enum Plan { kOnce, kTwice, kTwoLogs, kTwoPages };

struct Case {
  int number;
  std::string kind;
  std::string log, second;  // second: another log for kTwoLogs and kTwoPages
  Plan plan;
  int32_t quarter, top_words, ranking, language;
  uint64_t rng_seed;
  PageCharset charset;
  Links links;
};

// Must depend on its arguments alone: check calls it again, with only the number read from a
// page's name, to describe the case that failed. The order of the draws is part of that.
Case make_case(uint64_t seed, int number) {
  Rng r{seed ^ (static_cast<uint64_t>(number) * 0xD1B54A32D192ED03ull)};
  r.next();
  Case c;
  c.number = number;
  // Tested by number rather than drawn, so each run of 500 cases has exactly one big log.
  Kind k = number % 500 == 499 ? Kind{"big", big} : kKinds[r.below(std::size(kKinds))];
  c.kind = k.name;
  c.log = k.make(r);
  int p = static_cast<int>(r.below(100));
  // Of 100 cases about 60 parse once, 15 twice, 15 take a second log into the same page and 10
  // write two pages.
  c.plan = p < 60 ? kOnce : p < 75 ? kTwice : p < 90 ? kTwoLogs : kTwoPages;
  if (c.plan == kTwoLogs || c.plan == kTwoPages) c.second = kKinds[r.below(std::size(kKinds))].make(r);
  c.quarter = r.chance(50);
  c.top_words = r.chance(80);
  c.ranking = static_cast<int32_t>(r.below(3));
  c.language = number % kLanguages;
  c.rng_seed = r.next();
  c.charset = r.chance(40) ? kCharsetUtf8 : kCharsetLanguage;
  c.links = static_cast<Links>(r.below(3));
  return c;
}

std::string shown(std::string_view s, size_t limit = 400) {
  std::string out;
  // The unsigned type matters: as a negative char, byte 0xff would print as eight hex digits and
  // not fit in hex. The backslash is escaped as well, so "\x41" in the log cannot be mistaken for
  // an escaped byte.
  for (unsigned char c : s.substr(0, limit)) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + (s.size() > limit ? "..." : "");
}

std::string describe(const Case& c) {
  static const char* const kPlans[] = {"once", "twice", "with a second log", "two pages"};
  char seed[24];
  std::snprintf(seed, sizeof seed, "0x%llx", static_cast<unsigned long long>(kSeed));
  return std::string("seed ") + seed + " case " + std::to_string(c.number) + " (" + c.kind + ", " +
         kPlans[c.plan] + ", quarter " + std::to_string(c.quarter) + ", top_words " +
         std::to_string(c.top_words) + ", ranking " + std::to_string(c.ranking) + ", language " +
         std::to_string(c.language) + ", charset " + (c.charset == kCharsetUtf8 ? "UTF-8" : "language") +
         ", links " + std::to_string(c.links) + ", " + std::to_string(c.log.size()) + " bytes, second log " +
         std::to_string(c.second.size()) + " bytes); log begins:\n" + shown(c.log);
}

// ------------------------------------------------------------ the checks

// What a parse adds to the store, by nick.
struct Figures {
  // lines, words, letters; periods; counts
  std::map<std::string, std::array<int64_t, 3 + kPeriods + kCounters>> users;
  PeriodCounts counts;
  // quotes and samples are compared by not_equal only. They hold picked texts and lists, which a
  // second parse of the log may replace but does not double.
  std::map<std::string, std::string> quotes;
  std::string samples;
};

Figures figures(const Store& s) {
  Figures f;
  for (int32_t id : s.users.by_nick()) {
    const user& u = s.users[id];
    auto& a = f.users[std::string(u.nick.view())];
    a[0] = u.lines, a[1] = u.words, a[2] = u.letters;
    // Slots 0 to 2 are lines, words and letters, 3 to 6 the periods, and the counters start at 7,
    // so "figure 9 is not doubled" means counts[2]. The literal 4 and 7 have to follow kPeriods if
    // it changes.
    for (int p = 0; p < 4; ++p) a[3 + p] = u.periods[p];
    for (int c = 0; c < kCounters; ++c) a[7 + c] = u.counts[c];
    f.quotes[std::string(u.nick.view())] = u.quote.view();
  }
  f.counts = s.counts();
  for (const daystat& d : s.lastdays) f.samples += std::to_string(d.total) + ",";
  // nbtopics is capped because it can count more topics than there are slots; the same goes for
  // nburls below.
  for (int i = 0; i < std::min(s.nbtopics, kSamples); ++i) {
    f.samples += std::string(s.topics[i].nick.view()) + "|" + std::string(s.topics[i].text.view()) + "|";
  }
  for (int i = 0; i < std::min(s.nburls, kSamples); ++i) {
    f.samples += std::string(s.urls[i].nick.view()) + "|" + std::string(s.urls[i].url.view()) + "|";
  }
  return f;
}

// Where twice must be once doubled, or "".
std::string not_doubled(const Figures& once, const Figures& twice) {
  PeriodCounts doubled = once.counts;
  doubled += once.counts;
  if (!(twice.counts == doubled)) return "the counts of the period are not doubled";
  // With equal sizes, finding each nick of once in twice proves that both hold the same users.
  if (once.users.size() != twice.users.size()) return "the second parse of the same log added users";
  for (const auto& [nick, a] : once.users) {
    auto it = twice.users.find(nick);
    if (it == twice.users.end()) return "user \"" + shown(nick, 60) + "\" lost";
    for (size_t i = 0; i < a.size(); ++i) {
      if (it->second[i] != 2 * a[i]) {
        return "user \"" + shown(nick, 60) + "\": figure " + std::to_string(i) + " is not doubled";
      }
    }
  }
  return "";
}

std::string not_equal(const Figures& a, const Figures& b) {
  if (!(a.counts == b.counts)) return "the counts of the period differ";
  for (const auto& [nick, figures] : a.users) {
    auto it = b.users.find(nick);
    if (it == b.users.end()) return "user \"" + shown(nick, 60) + "\" is missing";
    if (it->second != figures) return "user \"" + shown(nick, 60) + "\" has other figures";
  }
  if (a.users.size() != b.users.size()) return "users differ";
  if (a.quotes != b.quotes) return "quotes differ";
  if (a.samples != b.samples) return "lastdays or samples differ";
  return "";
}

// Meant for a log without "\r": an existing "\r\n" would come out as "\r\r\n". run tests for that
// before it calls check_crlf.
std::string crlf(const std::string& log) {
  std::string out;
  for (char c : log) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string declared_charset(const std::string& page) {
  static const std::regex charset("charset=([A-Za-z0-9-]+)");
  std::smatch m;
  return std::regex_search(page, m, charset) ? m[1].str() : "";
}

// The page converted from its declared charset to UTF-8, or "" with why set.
std::string to_utf8(const std::string& page, std::string& why) {
  std::string charset = declared_charset(page);
  if (charset.empty()) {
    why = "the page declares no charset";
    return "";
  }
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // iconv_open reports failure as -1 cast to its type, not as a null pointer.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    why = "iconv knows no charset " + charset;
    return "";
  }
  // A character takes at most four bytes in UTF-8, so four for each byte of input leave room for
  // charsets of one byte or more a character, and a failure below points at the input.
  std::string out(page.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(page.data());
  size_t in_left = page.size();
  char* o = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    // iconv stops in front of the sequence it cannot convert, so the input left gives its place:
    // 400 of 1000 bytes left means byte 600.
    why = "not " + charset + " at byte " + std::to_string(page.size() - in_left);
    return "";
  }
  out.resize(out.size() - out_left);
  return out;
}

// One xmllint run over a batch of pages, started in the background so that
// the next batch is built meanwhile.
class Lint {
 public:
  Lint(const std::vector<std::string>& files, bool valid) {
    // No process is started for an empty batch, and wait then returns "" at once.
    if (files.empty()) return;
    std::string cmd = "xmllint --noout ";
    if (valid) cmd += std::string("--dtdvalid ") + kStrictDtd + " ";
    for (const std::string& f : files) cmd += "'" + f + "' ";
    // popen passes on standard output only, while xmllint writes its errors to standard error.
    cmd += "2>&1";
    pipe_ = ::popen(cmd.c_str(), "r");
    if (pipe_ == nullptr) error_ = "cannot run xmllint";
  }
  // A copy would share the pipe, and it would be closed twice.
  Lint(const Lint&) = delete;
  Lint& operator=(const Lint&) = delete;
  // Closes the pipe and reaps the process if nobody waited, but drops the report; call wait to see
  // it.
  ~Lint() { wait(); }

  // Waits for the run; its report when it failed, else "".
  std::string wait() {
    if (pipe_ == nullptr) return error_;
    std::string out;
    char buf[4096];
    // Reading to the end comes before pclose, since xmllint could otherwise stay blocked on a full
    // pipe or be killed for writing to a closed one.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe_)) > 0;) out.append(buf, n);
    int rc = ::pclose(pipe_);
    pipe_ = nullptr;
    // The exit status alone decides; the text serves as explanation. It is kept in error_, so a
    // later call returns the same report.
    if (rc != 0) {
      error_ = "xmllint exit " + std::to_string(WIFEXITED(rc) ? WEXITSTATUS(rc) : rc) + ":\n" +
               without_entity_notes(out).substr(0, 4000);
    }
    return error_;
  }

 private:
  // Without the DTD, xmllint reports every entity of the catalogue texts
  // as undefined (and goes on); those reports would hide the real ones.
  static std::string without_entity_notes(const std::string& out) {
    static const std::regex note(
        "[^\n]*: parser error : Entity '[A-Za-z0-9]+' not defined\n[^\n]*\n[^\n]*\n");
    return std::regex_replace(out, note, "");
  }

  FILE* pipe_ = nullptr;
  std::string error_;
};

// run parses one case into a fresh store, checks it and queues its pages; flush hands the queue to
// xmllint in the background, and finish collects the verdicts and deletes the files. flush must be
// followed by another flush or by finish, or its reports are lost.
class Property {
 public:
  Property() : valid_(fs::exists(kStrictDtd)) {}

  // Parses the case, checks the store, writes its pages.
  void run(const Case& c) {
    auto store = std::make_unique<Store>();
    store->debug = kDebugNone;
    store->quarter = c.quarter;
    store->top_words = c.top_words;
    store->ranking = static_cast<Ranking>(c.ranking);
    store->language = c.language;
    store->charset = c.charset;
    store->links = c.links;
    // The store's random choices come from the case as well, so a failure repeats when the case is
    // rebuilt.
    store->rng.seed(c.rng_seed);
    std::string log = work_ / "a.log", second = work_ / "b.log";
    write_file(log, c.log);
    if (!c.second.empty()) write_file(second, c.second);
    try {
      parse_log(*store, log);
      if (c.plan == kTwice) {
        // Taken before the second parse, which adds to the same store.
        Figures once = figures(*store);
        parse_log(*store, log);
        expect("parsing the log again: ", not_doubled(once, figures(*store)), c);
      }
      if (c.plan == kTwoLogs) parse_log(*store, second);
      expect("", broken_invariant(*store, true), c);
      if (c.plan == kOnce && c.log.find('\r') == std::string::npos && c.number % 4 == 0) {
        // Has to come before page: report clears the figures of the period, and the comparison
        // needs those of a single parse.
        check_crlf(c, figures(*store));
      }
      page(*store, c, 0);
      if (c.plan == kTwoPages) {
        parse_log(*store, second);
        expect("after a report: ", broken_invariant(*store, false), c);
        page(*store, c, 1);
      }
    } catch (const fatal_error& e) {
      expect("fatal error: ", e.message, c);
    }
  }

  // Starts the check of the pages written since the last call, after
  // finishing that of the batch before.
  void flush() {
    // Waiting here keeps at most one batch under way, that is, two xmllint runs. It also empties
    // checking_, so the swap below hands pages_ an empty list.
    finish();
    lints_.push_back(std::make_unique<Lint>(pages_, false));
    lints_.push_back(std::make_unique<Lint>(dtd_pages_, true));
    // The files must outlive the runs just started, so their names wait here until finish deletes
    // them. The pages for the DTD check are in pages_ too and need no list of their own for that.
    checking_.swap(pages_);
    pages_.clear();
    dtd_pages_.clear();
  }

  // Waits for the checks under way.
  void finish() {
    // Each run has to end before its files are removed, or xmllint would report them as missing.
    for (auto& lint : lints_) check(lint->wait());
    lints_.clear();
    for (const std::string& p : checking_) fs::remove(p);
    checking_.clear();
  }

  int pages() const { return written_; }
  int validated() const { return validated_; }
  bool failed() const { return failures_ > 10; }

 private:
  void expect(const std::string& where, const std::string& broken, const Case& c) {
    if (broken.empty()) return;
    ++failures_;
    // ADD_FAILURE does not stop the test, so the remaining checks of the case still run.
    ADD_FAILURE() << where << broken << "\nin " << describe(c);
  }

  // The same log with CR LF line ends must give the very same store.
  void check_crlf(const Case& c, const Figures& lf) {
    auto store = std::make_unique<Store>();
    store->debug = kDebugNone;
    store->quarter = c.quarter;
    store->top_words = c.top_words;
    store->ranking = static_cast<Ranking>(c.ranking);
    store->charset = c.charset;
    store->links = c.links;
    // With another seed the quotes and samples chosen at random could differ although the log was
    // read alike.
    store->rng.seed(c.rng_seed);
    std::string path = work_ / "crlf.log";
    write_file(path, crlf(c.log));
    parse_log(*store, path);
    expect("with CR LF line ends: ", not_equal(lf, figures(*store)), c);
  }

  void page(Store& store, const Case& c, int n) {
    // check reads the case number back out of this name: "c17-1.xhtml" is the second page of case
    // 17. Change its pattern along with the name.
    std::string name = "c" + std::to_string(c.number) + "-" + std::to_string(n);
    std::string html = work_ / (name + ".xhtml");
    report(store, html);
    std::string bytes = read_file(html);
    ++written_;
    // The first and last bytes are tested before anything else, because a page cut short would
    // only give confusing errors from the later checks.
    if (bytes.rfind("<!DOCTYPE", 0) != 0 || !bytes.ends_with("</html>\n")) {
      return expect("page " + name, " is cut short", c);
    }
    bool hours = std::any_of(std::begin(store.hours), std::end(store.hours),
                             [](int32_t h) { return h != 0; });
    bool words = std::any_of(std::begin(store.topwords), std::end(store.topwords),
                             [](const topword& w) { return w.nb != 0; });
    // A store can go on to a second log after its page, as kTwoPages does, so whatever report left
    // behind would be counted again on the next page.
    if (store.users.nbusers() != 0 || store.lines != 0 || store.totallines != 0 || store.days != 0 ||
        store.nbtopics != 0 || store.nburls != 0 || hours || words) {
      return expect("after the report: ", "figures of its period are left", c);
    }
    if (c.charset == kCharsetUtf8 && declared_charset(bytes) != "UTF-8") {
      return expect("page " + name, " of charset UTF-8 declares " + declared_charset(bytes), c);
    }
    std::string why;
    std::string utf8 = to_utf8(bytes, why);
    if (!why.empty()) return expect("page " + name + ": ", why, c);
    // The page starts with its DOCTYPE and so has no XML declaration; xmllint then takes it for
    // UTF-8, whatever charset its head names.
    write_file(html, utf8);  // the page itself is no longer needed
    pages_.push_back(html);
    if (valid_ && c.number % kValidEvery == 0) {
      dtd_pages_.push_back(html);
      ++validated_;
    }
  }

  void check(const std::string& report) {
    if (report.empty()) return;
    ++failures_;
    static const std::regex name("c([0-9]+)-[01]\\.xhtml");
    std::smatch m;
    std::string which;
    if (std::regex_search(report, m, name)) {
      // Only the number is known by now, so the case is generated anew, logs included. One report
      // can cover several bad pages, and only the first is described.
      which = "\nthe first page named is of " + describe(make_case(kSeed, std::stoi(m[1].str())));
    }
    ADD_FAILURE() << report << which;
  }

  // Declared first and so destroyed last: should a Lint still be running, its destructor waits
  // while the directory object is alive.
  TempDir work_;
  bool valid_;
  std::vector<std::string> pages_, dtd_pages_, checking_;
  std::vector<std::unique_ptr<Lint>> lints_;
  int written_ = 0, validated_ = 0, failures_ = 0;
};

TEST(Property, AnyLogKeepsTheStoreSoundAndThePageWellFormed) {
  Property property;
  // Stops once more than ten failures are counted, so a fault that hits all logs does not print
  // thousands of them.
  for (int i = 0; i < kCases && !property.failed(); ++i) {
    property.run(make_case(kSeed, i));
    if ((i + 1) % kBatch == 0) property.flush();
  }
  // Takes the pages left when the loop stops early. After a full run the last batch has already
  // been started at case 2499, and this call collects it and starts nothing.
  property.flush();
  property.finish();
  std::printf("%d pages written, %d validated against the XHTML 1.0 Strict DTD\n", property.pages(),
              property.validated());
}

}  // namespace
}  // namespace loquax::test
