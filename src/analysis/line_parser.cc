#include "analysis/line_parser.h"

#include <cstdio>
#include <cstring>

#include "analysis/address_rule.h"
#include "analysis/emoji.h"
#include "analysis/log_advice.h"
#include "analysis/words.h"
#include "base/charset.h"
#include "base/date_lines.h"
#include "base/hash.h"
#include "base/utf8.h"
#include "store/byte_bits.h"
#include "store/counter.h"
#include "store/line_reader.h"

namespace loquax {

namespace {

template <size_t N>
bool has_at(std::string_view line, size_t pos, const char (&what)[N]) {
  return line.size() >= pos + N - 1 && std::memcmp(line.data() + pos, what, N - 1) == 0;
}

bool has_at(std::string_view line, size_t pos, std::string_view what) {
  return line.size() >= pos + what.size() && std::memcmp(line.data() + pos, what.data(), what.size()) == 0;
}

// The widest window a nick field is looked for in (from byte 7 to 60).
constexpr size_t kNickWindowMax = 60 - 7 + 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A text to be kept in a field of max bytes, which cuts it there: a UTF-8
// page's is cut between two characters first.
std::string_view fit(const Settings& settings, std::string_view text, size_t max) {
  return settings.charset == kCharsetUtf8 ? cut_between_characters(text, max) : text;
}

int32_t credit(Store& store, std::string_view nick, Counter c) {
  int32_t id = store.users.dichotomic(fit(store, nick, kNickMax).substr(0, kNickMax), store.debug == kDebugVerbose);
  bump(store.users[id].counts[c]);
  return id;
}

// Where a nick field ends: the first terminator at or after from and at most
// at latest. npos when the line ends first; latest + 1 when the whole window
// exists and holds none (the nick is too long). The 64 bytes from `from` on
// are the line and its padding.
size_t find_terminator(PaddedView line, size_t from, size_t latest, char terminator) {
  if (from >= line.size()) return std::string_view::npos;
  size_t window = (latest < line.size() ? latest + 1 : line.size()) - from;
  static_assert(kNickWindowMax < 64 && kPadding >= 64);
  uint64_t hits = byte_bits64(line.data() + from, terminator, terminator) & ((uint64_t{1} << window) - 1);
  if (hits != 0) return from + static_cast<size_t>(__builtin_ctzll(hits));
  return latest < line.size() ? latest + 1 : std::string_view::npos;
}

void line_issue(Store& store, LineIssue kind) {
  if (store.debug == kDebugNone) return;
  if (store.piece != nullptr) {
    store.piece->note(kind, store.totallines);
  } else {
    write_issue(store, kind, store.totallines);
  }
}

void nick_too_long(Store& store) { line_issue(store, LineIssue::kNickTooLong); }

// Five kept samples of n seen: the first five in order, later ones replace a
// random slot with a chance that shrinks as n grows.
int sample_slot(Store& store, int32_t n) {
  if (n <= kSamples) return n - 1;
  if (store.rng.next() % (n / kSamples) != 0) return -1;
  return store.rng.next() % kSamples;
}

// Where the topic change just counted is kept, or nullptr; in a piece, the
// merge decides.
topic* topic_sample(Store& store) {
  if (store.quote_days > 0) {
    int32_t n = enter_window(store, store.window_topics);
    int slot = n == 0 ? -1 : sample_slot(store, n);
    return slot < 0 ? nullptr : &store.topics[slot];
  }
  if (store.piece != nullptr) return store.piece->topic_candidate(store.nbtopics, store.rng);
  int slot = sample_slot(store, store.nbtopics);
  return slot < 0 ? nullptr : &store.topics[slot];
}

url* url_sample(Store& store) {
  if (store.quote_days > 0) {
    int32_t n = enter_window(store, store.window_urls);
    int slot = n == 0 ? -1 : sample_slot(store, n);
    return slot < 0 ? nullptr : &store.urls[slot];
  }
  if (store.piece != nullptr) return store.piece->url_candidate(store.nburls, store.rng);
  int slot = sample_slot(store, store.nburls);
  return slot < 0 ? nullptr : &store.urls[slot];
}

// Whether a date that read_log_date() refuses is one of its form whose day
// its month lacks (Feb 30): one that the first of the month makes a date.
bool impossible_date(std::string_view date) {
  for (size_t at = 0; at < date.size(); ++at) {
    size_t end = at;
    while (end < date.size() && end - at < 3 && date[end] >= '0' && date[end] <= '9') ++end;
    bool blank_before = at == 0 || date[at - 1] == ' ', blank_after = end == date.size() || date[end] == ' ';
    if (end - at == 0 || end - at > 2 || !blank_before || !blank_after) continue;
    std::string first = std::string(date.substr(0, at)) + "1" + std::string(date.substr(end));
    int32_t day;
    return read_log_date(first, day);
  }
  return false;
}

// The lines after a date line that names a date have that date. One whose
// date is none (a 30th of February) leaves them under the date before: on
// a page that shows dates it is said once, for it moves a day's lines.
void date_line(Store& store, std::string_view date) {
  int32_t day;
  if (read_log_date(date, day)) {
    store.calendar.date(day);
  } else if ((store.history || store.week_map || store.last_seen) && !store.no_date_warned && impossible_date(date)) {
    store.no_date_warned = true;
    line_issue(store, LineIssue::kNoDate);
  }
}

void day_change(Store& store, std::string_view line) {
  for (int k = kLastDays - 1; k > 0; --k) store.lastdays[k] = store.lastdays[k - 1];
  store.lastdays[0] = daystat{};
  bump(store.days);
  date_line(store, line.substr(kDayChanged.size()));
}

void mode_change(Store& store, std::string_view line) {
  // Byte 9 is a space, so the line always has one.
  credit(store, line.substr(line.rfind(' ') + 1), C_MODE);
}

void topic_change(Store& store, std::string_view nick, std::string_view text) {
  credit(store, nick, C_TOPIC);
  std::string_view subject;
  constexpr size_t kAfter = kTopicPhrase.size() + 1;
  size_t colon = text.size() > kAfter ? text.find(':', kAfter) : std::string_view::npos;
  if (colon != std::string_view::npos && colon + 2 < text.size()) subject = text.substr(colon + 2);
  bump(store.nbtopics);
  topic* kept = topic_sample(store);
  if (kept == nullptr) return;
  kept->nick.assign(nick);
  kept->text.assign(fit(store, subject, kSampleMax));
}

void kick(Store& store, std::string_view nick, std::string_view text) {
  credit(store, nick, C_KICKED);
  constexpr size_t kAfter = kKickPhrase.size() + 1;
  size_t space = text.size() > kAfter ? text.find(' ', kAfter) : std::string_view::npos;
  if (space == std::string_view::npos || space + 4 >= text.size()) return;
  std::string_view kicker = text.substr(space + 4);
  credit(store, kicker.substr(0, kicker.find(' ')), C_KICK);
}

bool is_join(std::string_view text) {
  if (text.empty() || text[0] != '[') return false;
  size_t close = text.find(']');
  return close != std::string_view::npos && has_at(text, close + 2, kJoinPhrase);
}

void event(Store& store, PaddedView line) {
  size_t end = find_terminator(line, 10, 60, ' ');
  if (end == std::string_view::npos) return;
  if (end > 60) return nick_too_long(store);
  std::string_view nick = line.substr(10, end - 10);
  std::string_view text = line.substr(end + 1);
  if (text.starts_with(kTopicPhrase)) {
    topic_change(store, nick, text);
  } else if (text.starts_with(kKickPhrase)) {
    kick(store, nick, text);
  } else if (text.starts_with(kNickPhrase)) {
    credit(store, nick, C_NICK);
  } else if (is_join(text)) {
    credit(store, nick, C_JOIN);
  }
}

// Reads a time field as the C library's decimal conversion does: blanks,
// one sign, digits. Only the field's two bytes are looked at.
int read_field(const char* two) {
  if (is_digit(two[0]) && is_digit(two[1])) return (two[0] - '0') * 10 + (two[1] - '0');
  int i = 0;
  if (is_space(static_cast<unsigned char>(two[0]))) i = is_space(static_cast<unsigned char>(two[1])) ? 2 : 1;
  bool negative = false;
  if (i < 2 && (two[i] == '+' || two[i] == '-')) negative = two[i++] == '-';
  int n = 0;
  for (; i < 2 && is_digit(two[i]); ++i) n = n * 10 + (two[i] - '0');
  return negative ? -n : n;
}

struct Form {
  size_t nick_start;
  size_t search_from;
  size_t latest;
  char terminator;
  size_t text_skip;  // from the terminator to the text
};

Form form_of(std::string_view line) {
  switch (line[7]) {
    // 13:48  * alice waves
    case '*': return {9, 9, 59, ' ', 1};
    // 13:47 <> xalice<->  hello, or from byte 11: 13:47 <> > alice<->  hello
    case '>': return {line.size() > 9 && line[9] == '>' ? size_t{11} : size_t{10}, 10, 60, '<', 5};
    // 13:47 <@alice> hello
    case '@': case '%': case '+': case ' ': return {8, 8, 58, '>', 2};
    // 13:47 <alice> hello
    default: return {7, 7, 57, '>', 2};
  }
}

void moods(user& u, std::string_view line, size_t text_len, bool action) {
  size_t n = line.size();
  char last = line[n - 1];
  if (last == '?') {
    bump(u.counts[C_QUESTION]);
  } else if (last == '!') {
    bump(u.counts[C_EXCLAM]);
  } else if (line[n - 3] == ' ' && line[n - 2] == ':' && (!action || text_len >= 3)) {
    // The space that ends an action's nick is no smiley's space.
    if (last == ')') bump(u.counts[C_SMILE]);
    if (last == '(') bump(u.counts[C_FROWN]);
  }
}

// Whether the last byte of address closes its sentence or a bracket or
// quote that was not opened inside it.
bool ends_in_closing_mark(std::string_view address) {
  char last = address.back();
  std::string_view before = address.substr(0, address.size() - 1);
  switch (last) {
    case '.': case ',': case ';': case ':': case '!': case '?': return true;
    case ')': return before.find('(') == std::string_view::npos;
    case ']': return before.find('[') == std::string_view::npos;
    case '>': return before.find('<') == std::string_view::npos;
    case '"': case '\'': return before.find(last) == std::string_view::npos;
    default: return false;
  }
}

// An address as a sentence holds it, without the marks that close the
// sentence or a bracket or quote opened before it: "(see https://x.org)."
// gives https://x.org, while https://w.org/A_(b) and https://x.org/?q="a"
// keep theirs.
std::string_view without_closing_marks(std::string_view address) {
  while (address.size() > 8 && ends_in_closing_mark(address)) address.remove_suffix(1);  // "https://" stays
  return address;
}

void keep_url(Store& store, int32_t id, std::string_view text) {
  user& u = store.users[id];
  bump(u.counts[C_URL]);
  bool utf8 = store.charset == kCharsetUtf8;
  std::string_view address;
  if (store.address_rule == kAddressText) {
    address = text.substr(0, address_end(text, 0, utf8));
    if (store.links != kLinksHttp) address = without_closing_marks_of_text(address, utf8);
  } else {
    address = text.substr(0, text.find(' '));
    if (store.links != kLinksHttp) address = without_closing_marks(address);
  }
  bump(store.nburls);
  url* kept = url_sample(store);
  if (kept == nullptr) return;
  kept->nick.assign(u.nick.view());
  kept->url.assign(fit(store, address, kLineMax));
  kept->text.assign(fit(store, address, kSampleMax));
}

bool is_alnum(char c) { return is_digit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// Where the first "http://" or "https://" address at or after from
// begins that no letter or digit runs into, or npos. The colons are found
// 64 bytes at a time in the padded text; few of them start a "://".
size_t next_address(const Settings& settings, PaddedView text, size_t from) {
  bool text_rule = settings.address_rule == kAddressText, utf8 = settings.charset == kCharsetUtf8;
  for (size_t block = from; block + 3 <= text.size(); block += 64) {
    uint64_t colons = byte_bits64(text.data() + block, ':', ':');
    size_t starts = text.size() - 2 - block;  // where a "://" within the text may start
    if (starts < 64) colons &= (uint64_t{1} << starts) - 1;
    for (; colons != 0; colons &= colons - 1) {
      size_t colon = block + static_cast<size_t>(__builtin_ctzll(colons));
      if (text[colon + 1] != '/' || text[colon + 2] != '/') continue;
      size_t start = colon >= from + 5 && has_at(text, colon - 5, "https") ? colon - 5
                     : colon >= from + 4 && has_at(text, colon - 4, "http") ? colon - 4
                                                                            : std::string_view::npos;
      if (start == std::string_view::npos) continue;
      if (text_rule ? !letter_before(text, start, utf8) : start == 0 || !is_alnum(text[start - 1])) return start;
    }
  }
  return std::string_view::npos;
}

// Where the address that makes a message a URL begins in its text, or npos:
// at the start, or with `links : anywhere` the first address, which
// next_address() gave as first (npos with `links : http`).
size_t link_start(Links links, std::string_view text, size_t first) {
  if (has_at(text, 0, "http://")) return 0;
  switch (links) {
    case kLinksHttp: break;
    case kLinksHttps: return first == 0 ? 0 : std::string_view::npos;
    case kLinksAnywhere: return first;
  }
  return std::string_view::npos;
}

// The words of a message text whose first address is at first. Where links
// are more than the messages that begin with "http://", the addresses in it
// are no words (else "https" and the names of sites rank among the words
// of the channel).
int32_t words_of(Store& store, PaddedView text, bool ascii, size_t first) {
  bool utf8 = store.charset == kCharsetUtf8;
  bool dictionary = store.word_break == kBreakDictionary;
  auto count = [&](PaddedView part) {
    if (!utf8) return findwords(store, part);
    return dictionary ? findwords_segmented(store.words, part, ascii) : findwords_unicode(store.words, part, ascii);
  };
  if (store.links == kLinksHttp) return count(text);
  int32_t found = 0;
  size_t from = 0;
  for (size_t at = first; at != std::string_view::npos; at = next_address(store, text, from)) {
    found += count(text.substr(from, at - from));
    size_t blank = store.address_rule == kAddressText ? address_end(text, at, utf8) : text.find(' ', at);
    from = blank == std::string_view::npos ? text.size() : blank;
  }
  return found + count(text.substr(from));
}

void message(Store& store, PaddedView line, RunTracker& run, bool ascii) {
  bool action = line[7] == '*';
  Form f = form_of(line);
  size_t end = find_terminator(line, f.search_from, f.latest, f.terminator);
  if (end == std::string_view::npos) return;
  if (end > f.latest) return nick_too_long(store);
  std::string_view nick = end > f.nick_start ? std::string_view(line.substr(f.nick_start, end - f.nick_start)) : "";
  size_t text_start = end + f.text_skip;
  // Even an empty text stays within the line, so that its padding is the line's.
  PaddedView text = line.substr(text_start < line.size() ? text_start : line.size());

  int hour = read_field(line.data());
  int minute = store.quarter ? read_field(line.data() + 3) : 0;
  // A line whose time is out of range belongs to no hour and no period:
  // it is left out, so that every user's lines stay the sum of its periods.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
  int p = hour / 6;

  // Runs of lines by one person are common: the latest author needs no lookup.
  bool same = run.user >= 0 && same_bytes(store.users[run.user].nick.view(), nick);
  int32_t id = same ? run.user : store.users.dichotomic(nick, store.debug == kDebugVerbose);
  user& u = store.users[id];
  if (action) bump(u.counts[C_ME]);
  if (store.advice && names_a_speaker(text)) bump(u.relayed);
  if (run.user == id) {
    if (run.length < 5 && ++run.length == 5) bump(u.counts[C_MONOLOGUE]);
  } else {
    if (run.first_length == 0) {  // the first run ends (or, on the first line, none)
      run.first_user = run.user;
      run.first_length = run.length;
    }
    run.user = id;
    run.length = 1;
  }
  // A UTF-8 page counts the characters of a text, not its bytes.
  bool utf8 = store.charset == kCharsetUtf8;
  auto len = static_cast<int32_t>(utf8 && !ascii ? code_points(text) : text.size());
  bump(u.lines);
  size_t first = store.links == kLinksHttp ? std::string_view::npos : next_address(store, text, 0);
  if (store.top_words || store.ranking == kRankWords) {
    add(u.words, words_of(store, text, ascii, first));
  }
  add(u.letters, len);
  if (store.top_emoji && utf8) add(u.emoji, count_emoji(store.emoji, text, ascii, u.nick.view()));
  bump(u.periods[p]);
  bump(store.lines);
  bump(store.lastdays[0].total);
  bump(store.lastdays[0].periods[p]);
  bump(store.hours[store.quarter ? hour * 4 + minute / 15 : hour]);
  store.calendar.count(hour, p);
  u.seen = store.calendar.stamp();
  if (u.lines == 1) u.first = u.seen;
  if (!text.empty()) moods(u, line, text.size(), action);
  if (store.quote_days > 0) {
    int32_t n = enter_window(store, u.recent);
    if (n > 0 && store.rng.next() % n == 0) u.quote.assign(fit(store, text, kSampleMax));
  } else if (store.rng.next() % u.lines == 0) {
    u.quote.assign(fit(store, text, kSampleMax));
  }
  size_t link = link_start(store.links, text, first);
  if (link != std::string_view::npos) keep_url(store, id, text.substr(link));
}

// The line as a UTF-8 page reads it (see ToUtf8), a converted one in a
// padded buffer of the thread; ascii tells whether it is ASCII alone.
PaddedView as_utf8(PaddedView line, bool by_byte, bool& ascii) {
  uint64_t high = 0;
  for (size_t at = 0; at < line.size(); at += 64) {  // the padding lets every block be read whole
    uint64_t bits = high_bits64(line.data() + at);
    high |= line.size() - at < 64 ? bits & ((uint64_t{1} << (line.size() - at)) - 1) : bits;
  }
  ascii = high == 0;
  if (ascii) return line;
  thread_local ToUtf8 to_utf8;
  thread_local std::string converted;
  std::string_view text = to_utf8.convert(line, by_byte);
  if (text.data() == line.data()) return line;
  converted.assign(text);
  converted.append(kPadding, '\0');
  return PaddedView::vouched(converted.data(), text.size());
}

}  // namespace

void parse_line(Store& store, PaddedView line, RunTracker& run) {
  bool ascii = true;
  if (store.charset == kCharsetUtf8) line = as_utf8(line, store.invalid_utf8 == kInvalidBytes, ascii);
  // The kinds exclude one another ("--- Day changed" and "--- Log opened"
  // hold a letter at byte 6 and a blank at byte 7), so the commonest is
  // tested first.
  if (has_at(line, 6, "<") || has_at(line, 7, "*")) {
    message(store, line, run, ascii);
  } else if (has_at(line, 0, kDayChanged)) {
    day_change(store, line);
  } else if (has_at(line, 6, "-!- ") && has_at(line, 10, kModePrefix)) {
    mode_change(store, line);
  } else if (has_at(line, 6, "-!-")) {
    event(store, line);
  } else if (has_at(line, 0, kLogOpened)) {
    date_line(store, line.substr(kLogOpened.size()));
  }
}

bool in_layout(std::string_view line) {
  return has_at(line, 6, "<") || has_at(line, 7, "*") || has_at(line, 0, kDayChanged) || has_at(line, 6, "-!-") ||
         has_at(line, 0, kLogOpened);
}

void write_issue(Store& store, LineIssue kind, int32_t totallines) {
  Store::ShortLines& tally = store.short_lines;
  if (store.advice && kind == LineIssue::kTooShort) {
    if (tally.count++ == 0) tally.first = static_cast<int64_t>(totallines) - tally.base + tally.skipped + 1;
    return;
  }
  if (store.advice && kind == LineIssue::kTooLong && tally.count == 0) ++tally.skipped;
  switch (kind) {
    // A skipped line is reported as the next after those accepted, which
    // may be past the counters' range.
    case LineIssue::kTooLong:
      std::fprintf(stderr, "line %lld is too long, skipping\n", static_cast<long long>(totallines) + 1);
      break;
    case LineIssue::kTooShort:
      std::fprintf(stderr, "line %lld is too short to be valid, skipping\n", static_cast<long long>(totallines) + 1);
      break;
    case LineIssue::kNickTooLong:
      std::fprintf(stderr, "nick on line %d is too long, skipping line\n", totallines);
      break;
    case LineIssue::kNoDate:
      std::fprintf(stderr, "date line %d names no date of the calendar, its lines stay under the date before\n",
                   totallines);
      break;
  }
}

void write_short_lines(Store& store) {
  Store::ShortLines& tally = store.short_lines;
  if (tally.count == 1) {
    std::fprintf(stderr, "1 line too short to be valid, at line %lld\n", static_cast<long long>(tally.first));
  } else if (tally.count > 1) {
    std::fprintf(stderr, "%lld lines too short to be valid, the first at line %lld\n",
                 static_cast<long long>(tally.count), static_cast<long long>(tally.first));
  }
  tally = {};
}

void write_dot() {
  std::fputc('.', stdout);
  std::fflush(stdout);
}

namespace {

// The hash of the author of the message line at p, of whose bytes the
// widest nick window and the 64 that a terminator search loads can be read;
// a guess, right for a whole message line, and only a hint (0: none).
uint64_t author_hash(const char* p) {
  static_assert(LineReader::kGlimpse >= 10 + 64);
  if (p[6] != '<' && p[7] != '*') return 0;
  Form f = form_of(std::string_view(p, LineReader::kGlimpse));
  uint64_t window = (uint64_t{1} << (f.latest + 1 - f.search_from)) - 1;
  uint64_t hits = byte_bits64(p + f.search_from, f.terminator, f.terminator) & window;
  if (hits == 0) return 0;
  size_t end = f.search_from + static_cast<size_t>(__builtin_ctzll(hits));
  return end > f.nick_start ? hash_bytes({p + f.nick_start, end - f.nick_start}) : hash_bytes({});
}

// Prefetches for the nick lookups of the lines ahead, in a table too big
// for the caches: the record of the author two lines ahead, whose index
// slot the last call started loading (its hash is pending), and the slot of
// the one after, whose hash it returns.
uint64_t hint_authors(const UserTable& users, const LineReader& reader, uint64_t pending) {
  if (pending != 0) users.prefetch_record(pending);
  const char* third = reader.glimpse(2);
  if (third == nullptr) return 0;
  uint64_t hash = author_hash(third);
  if (hash != 0) users.prefetch_slot(hash);
  return hash;
}

}  // namespace

void read_lines(Store& store, LineReader& reader, RunTracker& run) {
  PaddedView line;
  uint64_t ahead_hash = 0;  // of the author two lines ahead
  while (reader.next_line(line)) {
    if (store.hints && store.users.worth_hints()) ahead_hash = hint_authors(store.users, reader, ahead_hash);
    if (line.size() == kPieceMax || line.size() <= 7) {
      line_issue(store, line.size() == kPieceMax ? LineIssue::kTooLong : LineIssue::kTooShort);
    } else {
      bump(store.totallines);
      if (line.back() == '\n') line.remove_suffix(1);
      if (store.totallines % 10000 == 0 && store.debug != kDebugNone && store.piece == nullptr) write_dot();
      parse_line(store, line, run);
    }
    if (store.piece != nullptr && (store.piece->full() || store.users.nbusers() >= store.piece->user_room)) return;
  }
}

}  // namespace loquax
