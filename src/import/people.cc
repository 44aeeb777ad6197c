/*
 * Decides for each nick the name it is written under, whether its lines are dropped and whether it
 * is a relay whose messages name the real speaker. load() reads the patterns. Where a reading
 * comes before the writing, collect() counts nicks and the messages that carry a name,
 * add_collected() joins counts that take_collected() handed over, and plan() turns them into found
 * relays and folds. While writing, filter_event() and relayed_message() ask for a Decision, which
 * make() works out for a new nick and decided_ keeps.
 */
#include "import/people.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/layout.h"
#include "import/codes.h"

namespace loquax::import {

namespace {

// Distinct nicks decided before the decisions are forgotten.
constexpr size_t kDecidedMax = size_t{1} << 20;

// The name in raw as loquax is to read it: codes and zero-width characters
// left out, one mode mark in front and spaces around dropped, spaces
// inside written as '_'. False when nothing is left, a control byte is in
// it or it is too long.
bool clean_name(std::string_view raw, std::string& out) {
  out.clear();
  size_t i = skip_codes(raw, 0);
  while (i < raw.size() && raw[i] == ' ') i = skip_codes(raw, i + 1);
  // One mark is dropped, and only when something follows it: "@ann" gives "ann", "@@ann" gives
  // "@ann", and "@" alone stays.
  if (i + 1 < raw.size() && std::strchr("@%+~&!", raw[i]) != nullptr) i = skip_codes(raw, i + 1);
  while (i < raw.size()) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20 || c == 0x7F) return false;
    out += static_cast<char>(c);
    i = skip_codes(raw, i + 1);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Only after the spaces at the end are gone: "ann " would otherwise become "ann_", which is
  // another nick.
  std::replace(out.begin(), out.end(), ' ', '_');
  return !out.empty() && out.size() <= kNickMax;
}

// "<name>" (open '<', close '>') at s[i], codes around it, then a space and
// the text or the end of s.
bool delimited(std::string_view s, size_t i, char open, char close, std::string_view& raw, std::string_view& rest) {
  // raw and rest count only when this gives true: raw may be written before a later test fails.
  // The first close ends the name, so "<a>b> hi" is refused for the b after it. An empty inside
  // passes here; the callers refuse it by their test of the tag or by clean_name().
  i = skip_codes(s, i);
  if (i >= s.size() || s[i] != open) return false;
  size_t end = s.find(close, i + 1);
  if (end == std::string_view::npos) return false;
  raw = s.substr(i + 1, end - i - 1);
  size_t after = skip_codes(s, end + 1);
  if (after < s.size() && s[after] != ' ') return false;
  rest = after < s.size() ? s.substr(after + 1) : std::string_view{};
  return true;
}

// "name: text" at s[i]: at most three words of neither brackets nor
// slashes, up to the first colon, which a space follows.
bool colon_named(std::string_view s, size_t i, std::string_view& raw, std::string_view& rest) {
  i = skip_codes(s, i);
  size_t colon = s.find(':', i);
  if (colon == std::string_view::npos || colon == i) return false;
  size_t after = skip_codes(s, colon + 1);
  if (after >= s.size() || s[after] != ' ') return false;
  raw = s.substr(i, colon - i);
  // "the old bot: hi" passes with two spaces in the name, "see the log now: x" has three and does
  // not.
  if (raw.find_first_of("/<>[]") != std::string_view::npos || std::count(raw.begin(), raw.end(), ' ') > 2) {
    return false;
  }
  rest = s.substr(after + 1);
  return true;
}

// "**name** text", "**<name>** text" and "**name**: text" at s[i], with
// "__" for "**" too: the markdown of bold and underlined names.
bool markdown(std::string_view s, size_t i, std::string_view& raw, std::string_view& rest) {
  i = skip_codes(s, i);
  std::string_view mark = s.substr(i, 2);
  if (mark != "**" && mark != "__") return false;
  size_t close = s.find(mark, i + 2);
  if (close == std::string_view::npos || close == i + 2) return false;
  raw = s.substr(i + 2, close - i - 2);
  if (raw.size() >= 2 && raw.front() == '<' && raw.back() == '>') raw = raw.substr(1, raw.size() - 2);
  size_t after = skip_codes(s, close + 2);
  if (after < s.size() && s[after] == ':') after = skip_codes(s, after + 1);
  if (after < s.size() && s[after] != ' ') return false;
  rest = after < s.size() ? s.substr(after + 1) : std::string_view{};
  return true;
}

// The order of kShapes is a rule, since the first shape that fits decides: the tagged ones stand
// before square because "[irc] <ann> hi" also fits square, with "irc" as the name. The plain
// colon, which ordinary sentences fit easily, comes last.
enum class Shape : uint8_t { tag_angle, tag_square, tag_markdown, angle, markdown, tag_colon, square, colon };
constexpr Shape kShapes[] = {Shape::tag_angle, Shape::tag_square, Shape::tag_markdown, Shape::angle,
                             Shape::markdown,  Shape::tag_colon,  Shape::square,       Shape::colon};

// The shape after its tag, if any: raw gets the name with its codes.
bool untagged(std::string_view s, Shape shape, std::string_view& raw, std::string_view& rest) {
  switch (shape) {
    case Shape::tag_angle:
    case Shape::angle:
      return delimited(s, 0, '<', '>', raw, rest);
    case Shape::tag_square:
    case Shape::square:
      return delimited(s, 0, '[', ']', raw, rest);
    case Shape::tag_markdown:
    case Shape::markdown:
      return markdown(s, 0, raw, rest);
    default:
      return colon_named(s, 0, raw, rest);
  }
}

// A new shape that follows a tag must be listed here too, or it would be matched against the whole
// text, tag included.
bool is_tagged(Shape shape) {
  return shape == Shape::tag_angle || shape == Shape::tag_square || shape == Shape::tag_markdown ||
         shape == Shape::tag_colon;
}

// c under IRC's rfc1459 case mapping: ASCII capitals, and "[]\~" as "{}|^".
char irc_lower(char c) {
  switch (c) {
    case '[': return '{';
    case ']': return '}';
    case '\\': return '|';
    case '~': return '^';
    default: return ascii_lower(c);
  }
}

// The words of each line of a list file, "#" starting a comment where a
// word starts, with the line's number.
struct ListLine {
  int number;
  std::vector<std::string> words;
};

// A list is held at many times its size (every word a string, every
// pattern in a set): bounds keep a wrong file (a log, /dev/zero) from
// taking the memory of the machine.
constexpr size_t kListMax = size_t{16} << 20;
constexpr size_t kListLineMax = size_t{64} << 10;

// Reads the file whole, then splits it. A failed open and a failed read meet at the second test
// for a null f, with errno saying why. Lines without words are left out, so each ListLine has at
// least one, which People::load() relies on for words[0].
bool read_list(const std::string& path, std::vector<ListLine>& lines, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string all;
  if (f != nullptr) {
    char buf[1 << 14];
    size_t n;
    while (all.size() <= kListMax && (n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    if (all.size() > kListMax) {
      std::fclose(f);
      error = "\"" + path + "\" is longer than the " + std::to_string(kListMax >> 20) + " MiB a list may hold";
      return false;
    }
    if (std::ferror(f) != 0) {
      // fclose() may change errno, and the message below needs the one of the read.
      int e = errno;
      std::fclose(f);
      f = nullptr;
      errno = e;
    } else {
      std::fclose(f);
    }
  }
  if (f == nullptr) {
    error = "cannot read \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  int number = 0;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string_view line(all.data() + start, end - start);
    start = end + 1;
    ++number;
    if (line.size() > kListLineMax) {
      error = path + ":" + std::to_string(number) + ": a line longer than the " + std::to_string(kListLineMax) +
              " bytes a list line may hold";
      return false;
    }
    ListLine l{number, {}};
    for (size_t i = 0;;) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      if (i == line.size() || line[i] == '#') break;
      size_t j = line.find_first_of(" \t\r", i);
      if (j == std::string_view::npos) j = line.size();
      l.words.emplace_back(line.substr(i, j - i));
      i = j;
    }
    if (!l.words.empty()) lines.push_back(std::move(l));
  }
  return true;
}

}  // namespace

bool RelayReader::known_tag(std::string_view tag) const {
  return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

// Learns tags as it goes: "[irc] <ann> hi" gives ann and "hi" and adds "irc" to tags_, so that a
// later "[irc] hello" is not taken for a line by someone called irc. name points into scratch_ and
// holds until the next call; rest points into text.
bool RelayReader::speaker(std::string_view text, std::string_view& name, std::string_view& rest) {
  std::string_view tag, after;
  bool bracket = delimited(text, 0, '[', ']', tag, after) && !tag.empty() && tag.size() <= 64;
  for (Shape shape : kShapes) {
    std::string_view raw;
    if (is_tagged(shape) ? !bracket || !untagged(after, shape, raw, rest) : !untagged(text, shape, raw, rest)) {
      continue;
    }
    if (shape == Shape::square && known_tag(raw)) return false;
    // The first shape that fits is final: when its name is unusable, as in "<> hi", no other shape
    // is tried.
    if (!clean_name(raw, scratch_)) return false;
    // A tag before "name: text" is not learned: "[ann] note: x" fits that shape too, and with
    // "ann" as a tag, "[ann] hi" would be refused from then on. The limit of 64 bounds both the
    // memory and the linear search in known_tag().
    if ((shape == Shape::tag_angle || shape == Shape::tag_square || shape == Shape::tag_markdown) &&
        !known_tag(tag) && tags_.size() < 64) {
      tags_.emplace_back(tag);
    }
    name = scratch_;
    return true;
  }
  return false;
}

// Serves the counting, before all relays are known: it learns no tags, and it skips the plain
// "name: text", which people write themselves and which would make them look like relays. What is
// in out counts only when this gives true.
bool RelayReader::carries_name(std::string_view text, std::string* out) {
  std::string_view tag, after;
  bool bracket = delimited(text, 0, '[', ']', tag, after) && !tag.empty() && tag.size() <= 64;
  std::string own;
  std::string& name = out != nullptr ? *out : own;
  for (Shape shape : kShapes) {
    std::string_view raw, rest;
    if (shape == Shape::colon) continue;
    if (is_tagged(shape) ? !bracket || !untagged(after, shape, raw, rest) : !untagged(text, shape, raw, rest)) {
      continue;
    }
    return clean_name(raw, name);
  }
  return false;
}

bool name_as_nick(std::string_view raw, std::string& out) { return clean_name(raw, out); }

// Takes off one suffix and gives what is left, or nothing; callers repeat it to get from
// "ann_|away" by "ann_" to "ann". After a bar only ASCII letters and digits make a suffix, so
// "ann|a-b" has none, and neither have "|away" and "_", which would leave no nick.
std::string_view without_suffix(std::string_view nick) {
  if (nick.size() < 2) return {};
  char last = nick.back();
  if (last == '_' || last == '^' || last == '`') return nick.substr(0, nick.size() - 1);
  size_t bar = nick.rfind('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == nick.size()) return {};
  for (char c : nick.substr(bar + 1)) {
    if (!((c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'))) return {};
  }
  return nick.substr(0, bar);
}

bool People::load(const PeopleOptions& o, std::string& error) {
  if (!o.aliases.empty()) {
    std::vector<ListLine> lines;
    if (!read_list(o.aliases, lines, error)) return false;
    aliases_path_ = o.aliases;
    for (ListLine& l : lines) {
      const std::string& canonical = l.words[0];
      std::string where = o.aliases + ":" + std::to_string(l.number) + ": ";
      if (canonical.find_first_of("*?") != std::string::npos) {
        error = where + "\"" + canonical + "\" is a pattern: a line starts with the nick to write";
        return false;
      }
      if (canonical.size() > kNickMax) {
        error = where + "\"" + canonical + "\" is longer than the 50 bytes of a nick";
        return false;
      }
      // The number ties a pattern to its entry in aliases_, where alias_of() uses it as the index:
      // the third alias line gets 2, whatever its line number in the file.
      int number = static_cast<int>(aliases_.size());
      for (const std::string& w : l.words) alias_patterns_.add(w, number);  // the nick matches itself
      aliases_.push_back({canonical, l.number});
    }
  }
  for (const std::string& path : o.ignore_files) {
    std::vector<ListLine> lines;
    if (!read_list(path, lines, error)) return false;
    for (ListLine& l : lines) {
      for (const std::string& w : l.words) ignored_.add(w, 0);
    }
  }
  for (const std::string& n : o.ignore_nicks) ignored_.add(n, 0);
  for (const std::string& n : o.bridges) {
    if (n == "none") detect_ = false;
    else bridges_.add(n, 0);
  }
  ignore_events_ = o.ignore_events;
  fold_ = o.fold_suffixes;
  fold_case_ = o.fold_case;
  return true;
}

// When several lines claim nick, the first that matching() gives wins. Only make() asks for the
// warning, and only for the nick itself; lines that share the same canonical nick are no conflict
// and are not named in it.
const People::Alias* People::alias_of(std::string_view nick, bool warn) const {
  if (alias_patterns_.empty()) return nullptr;
  std::vector<int> lines = alias_patterns_.matching(nick);
  if (lines.empty()) return nullptr;
  const Alias* first = &aliases_[lines[0]];
  if (!warn) return first;
  std::string claims = "line " + std::to_string(first->line) + " (" + first->canonical + ")";
  std::vector<const Alias*> others;
  for (int k : lines) {
    if (aliases_[k].canonical != first->canonical) others.push_back(&aliases_[k]);
  }
  for (size_t k = 0; k < others.size(); ++k) {
    claims += k + 1 < others.size() ? ", " : " and ";
    claims += "line " + std::to_string(others[k]->line) + " (" + others[k]->canonical + ")";
  }
  // warned_ keeps this to one warning per nick, also when decided_ was cleared and the nick is
  // decided again.
  if (!others.empty() && warned_.emplace(nick).second) {
    std::string line = "loquax-import: warning: " + aliases_path_ + ": \"" + std::string(nick) + "\" is claimed by " +
                       claims + ": written as " + first->canonical + "\n";
    if (warnings_ != nullptr) warnings_->emplace_back(nick, std::move(line));
    else std::fputs(line.c_str(), stderr);
  }
  return first;
}

// Gives each name one index, in step across names_ and written_. A Decision uses 0 for a nick that
// has no other name, so entry 0 has to be taken before the first name comes here.
uint32_t People::name_index(std::string_view name) {
  auto [at, added] = name_indices_.emplace(std::string(name), static_cast<uint32_t>(names_.size()));
  if (added) written_.emplace_back(names_.emplace_back(name));
  return at->second;
}

// Out of line: the lookup before it is on every line, this on few.
__attribute__((noinline)) const People::Decision* People::decide_new(std::string_view nick) {
  // No pointer to a decision is held across a decision: forgetting them
  // all here is safe, and keeps a log of random nicks from growing the
  // cache without end.
  if (decided_.size() >= kDecidedMax) decided_.clear();
  // insert() wants a nick that is not in the map, so this may run only after a lookup missed. The
  // pointer is good until the next new nick is decided.
  return &decided_.insert(nick, make(nick));
}

// An alias of the nick wins, then the fold that plan() made; with case folding alone, the first
// spelling met is the last resort. into is the fold's target and name what is written: with "bob_"
// folded into "bob" and an alias line "robert bob", into is bob and name is robert. Patterns are
// tried on all three, so ignoring any of them ignores bob_.
People::Decision People::make(std::string_view nick) {
  std::string_view name, into;
  if (const Alias* a = alias_of(nick, true)) {
    name = a->canonical;
  } else if (auto f = folds_->find(std::string(nick)); f != folds_->end()) {
    into = f->second;
  } else if (fold_case_ && !fold_) {
    auto [first, added] = spellings_.try_emplace(case_key(nick), nick);
    if (!added && first->second != nick) into = first->second;
  }
  if (!into.empty()) {
    const Alias* b = alias_of(into, false);
    name = b != nullptr ? std::string_view(b->canonical) : into;
  }
  auto any_of = [&](const Patterns& globs) {
    return !globs.empty() &&
           (globs.any(nick) || (!name.empty() && globs.any(name)) || (!into.empty() && globs.any(into)));
  };
  auto found = [&](std::string_view n) {
    return !n.empty() && std::find(found_->begin(), found_->end(), n) != found_->end();
  };
  Decision d;
  d.name = name.empty() ? 0 : name_index(name);
  d.ignored = any_of(ignored_);
  d.relay = any_of(bridges_) || (!found_->empty() && (found(nick) || found(name) || found(into)));
  return d;
}

bool People::keep_doer(std::string_view& nick) {
  const Decision* d = decide(nick);
  nick = written(*d, nick);
  return !d->ignored;
}

bool People::keep_object(std::string_view& nick) {
  const Decision* d = decide(nick);
  nick = written(*d, nick);
  return !(d->ignored && ignore_events_);
}

// Nothing means that the text names no speaker and e is as it was; otherwise e now belongs to the
// speaker, and the answer is whether to keep it. The mark goes because it came with the relay's
// nick. e.nick may point into the reader's scratch_, so it is to be used before the next text is
// read.
std::optional<bool> People::relayed(Event& e) {
  std::string_view name, rest;
  if (!relays_.speaker(e.text, name, rest)) return std::nullopt;
  const Decision* speaker = decide(name);
  e.nick = written(*speaker, name);
  e.text = rest;
  e.mark = 0;
  return !speaker->ignored;
}

// A speaker named in the text is judged by their own decision alone: ignoring the relay drops only
// its lines that name nobody.
bool People::relayed_message(Event& e) {
  Decision d = *decide(e.nick);  // a copy: relayed() decides another nick
  if (std::optional<bool> kept = relayed(e)) return *kept;
  e.nick = written(d, e.nick);
  return !d.ignored;
}

// The doer is not in the same field for each kind: other sets a mode or kicks, nick does the rest.
// When the doer is ignored, && stops there and the second name stays unwritten, as the event is
// dropped anyway.
bool People::filter_event(Event& e) {
  switch (e.kind) {
    case Kind::join:
    case Kind::part:
    case Kind::quit:
    case Kind::topic:
      return keep_doer(e.nick);
    case Kind::mode:
      return keep_doer(e.other);
    case Kind::kick:
      return keep_doer(e.other) && keep_object(e.nick);
    // "ann" changing to "ann_" becomes ann to ann once both are folded, so the comparison must
    // follow both calls.
    case Kind::nick:
      // A change between two nicks of one person is none.
      return keep_doer(e.nick) && keep_object(e.other) && e.nick != e.other;
    default:
      return true;
  }
}

// Folds whatever --fold-case says, unlike case_key(). OptOuts::hash() hashes the result, so a
// change of the mapping would leave hashes already stored in archives without a match.
std::string irc_folded(std::string_view nick) {
  std::string key(nick);
  std::transform(key.begin(), key.end(), key.begin(), irc_lower);
  return key;
}

bool read_words(const std::string& path, std::vector<std::string>& out, std::string& error) {
  std::vector<ListLine> lines;
  if (!read_list(path, lines, error)) return false;
  for (ListLine& l : lines) out.insert(out.end(), l.words.begin(), l.words.end());
  return true;
}

std::string People::case_key(std::string_view nick) const {
  std::string key(nick);
  if (fold_case_) std::transform(key.begin(), key.end(), key.begin(), irc_lower);
  return key;
}

bool People::is_relay(std::string_view nick) const {
  if (bridges_.empty()) return false;
  const Alias* a = alias_of(nick, false);
  if (bridges_.any(nick) || (a != nullptr && bridges_.any(a->canonical))) return true;
  if (!fold_) return false;
  for (std::string_view base = without_suffix(nick); !base.empty(); base = without_suffix(base)) {
    if (bridges_.any(base)) return true;
  }
  return false;
}

// A message counts for its nick. When a --bridge pattern makes that nick a relay, the speaker it
// names gets a line too; otherwise the carried name is only set aside in carried_, since
// find_relays() has yet to judge the nick. Other events make a nick known without adding to its
// lines.
void People::collect(const Event& e) {
  auto note = [&](std::string_view nick, bool spoke, bool named = false) {
    Seen* seen = nicks_.find(nick);
    if (seen == nullptr) {
      Seen fresh;
      fresh.order = static_cast<uint32_t>(nicks_.size());
      fresh.relay = is_relay(nick);
      seen = &nicks_.insert(nick, fresh);
    }
    if (spoke && seen->lines < (1u << 31) - 1) {
      ++seen->lines;
      if (named) add_named(nick, 1, seen->lines);
    }
    return seen->relay != 0;
  };
  switch (e.kind) {
    case Kind::message:
    case Kind::action:
      if (bool named = RelayReader::carries_name(e.text, &carried_name_); note(e.nick, true, detect_ && named)) {
        std::string_view name, rest;
        if (relays_.speaker(e.text, name, rest)) {
          note(name, true);
          if (carried_.find(name) == nullptr) carried_.insert(name, 1);
        }
      } else if (named && carried_.find(carried_name_) == nullptr) {
        carried_.insert(carried_name_, 1);
      }
      break;
    case Kind::join:
    case Kind::part:
    case Kind::quit:
    case Kind::topic:
      note(e.nick, false);
      break;
    case Kind::mode:
      note(e.other, false);
      break;
    case Kind::kick:
    case Kind::nick:
      note(e.nick, false);
      note(e.other, false);
      break;
    default:
      break;
  }
}

void People::find_relays() {
  struct Found {
    uint32_t order, named, lines;
    std::string_view nick;
    bool operator<(const Found& b) const { return order < b.order; }
  };
  std::vector<Found> list;
  named_.each([&](std::string_view nick, uint32_t named) {
    const Seen& seen = *nicks_.find(nick);
    // More than half, not half: of 20 messages, 10 with a name are too few, and 11 are enough if
    // kFoundMin allows. The doubling is done in 64 bits, where it cannot overflow.
    if (detect_ && seen.relay == 0 && named >= kFoundMin && uint64_t{named} * 2 > seen.lines) {
      list.push_back({seen.order, named, seen.lines, nick});
    }
  });
  // each() goes by hash slot; sorting by order lists the relays as they first appeared.
  std::sort(list.begin(), list.end());
  auto found = std::make_shared<std::vector<std::string>>();
  for (const Found& f : list) {
    std::fprintf(stderr,
                 "loquax-import: treating \"%.*s\" as a relay: %u of %u messages carry a name; --bridge none keeps "
                 "it as it is\n",
                 static_cast<int>(f.nick.size()), f.nick.data(), static_cast<unsigned>(f.named),
                 static_cast<unsigned>(f.lines));
    found->emplace_back(f.nick);
  }
  found_ = std::move(found);
}

// The order counts: cached decisions rest on the old folds and must go, and find_relays() must
// fill found_ before the folds are made, since they ask whether a base is a relay.
void People::plan() {
  auto folds = std::make_shared<std::unordered_map<std::string, std::string>>();
  decided_.clear();
  find_relays();
  auto relay = [&](std::string_view nick) {
    return bridges_.any(nick) || std::find(found_->begin(), found_->end(), nick) != found_->end();
  };
  // The spelling of each case: with a reading before the writing, the one
  // of most lines; else the first seen, as the writing would meet them.
  struct Spelling {
    std::string_view nick;
    Seen seen;
  };
  // The views in it point into nicks_, so nothing may be inserted there before this function is
  // done.
  std::unordered_map<std::string, Spelling> cases;
  nicks_.each([&](std::string_view nick, const Seen& seen) {
    auto [at, added] = cases.try_emplace(case_key(nick), Spelling{nick, seen});
    const Seen& best = at->second.seen;
    // With Ann first at 3 lines and ann later at 5, case folding picks ann when suffixes are
    // folded too, and Ann when they are not, as make() would.
    bool better = fold_ ? seen.lines > best.lines || (seen.lines == best.lines && seen.order < best.order)
                        : seen.order < best.order;
    if (!added && better) at->second = {nick, seen};
  });
  auto spelling = [&](std::string_view nick) {
    auto at = cases.find(case_key(nick));
    return at == cases.end() ? std::string_view{} : at->second.nick;
  };
  nicks_.each([&](std::string_view nick, const Seen&) {
    if (alias_of(nick, false) != nullptr) return;  // an alias says who it is
    std::string_view into = spelling(nick);
    if (fold_) {
      // A relay's nick after a reconnect ("bridge_") is the relay, seen or not.
      for (std::string_view base = without_suffix(nick); !base.empty(); base = without_suffix(base)) {
        // The loop does not stop at the first hit, so the shortest base seen wins: "ann__" ends as
        // "ann" when both "ann_" and "ann" occur. A base neither seen nor a relay is passed over,
        // and "dave_" stays itself when no "dave" was met.
        if (std::string_view found = spelling(base); !found.empty()) into = found;
        else if (relay(base)) into = base;
      }
    }
    if (into != nick) folds->emplace(nick, into);
  });
  folds_ = std::move(folds);
}

// The orders run from 0 without gaps, so they serve as indices here. The list keeps first
// appearance, and add_collected(), fed such lists in the order of their sources, numbers new nicks
// as one reading of them all would.
std::vector<People::Collected> People::take_collected() {
  std::vector<Collected> list(nicks_.size());
  nicks_.each([&](std::string_view nick, const Seen& seen) { list[seen.order] = {std::string(nick), seen.lines, 0}; });
  named_.each([&](std::string_view nick, uint32_t named) { list[nicks_.find(nick)->order].named = named; });
  carried_.each([&](std::string_view name, uint8_t) { list.push_back({std::string(name), 0, 0, true}); });
  nicks_.clear();
  named_.clear();
  return list;
}

// nick must already be in nicks_, where find_relays() looks it up without a test. The sum is
// capped at lines, so that no nick has more named messages than messages.
void People::add_named(std::string_view nick, uint32_t more, uint32_t lines) {
  uint32_t* named = named_.find(nick);
  if (named == nullptr) named = &named_.insert(nick, 0);
  *named = std::min<uint64_t>(uint64_t{*named} + more, lines);
}

void People::add_collected(const std::vector<Collected>& nicks) {
  for (const Collected& c : nicks) {
    if (c.carried) {
      if (carried_.find(c.nick) == nullptr) carried_.insert(c.nick, 1);
      continue;
    }
    Seen* seen = nicks_.find(c.nick);
    if (seen == nullptr) {
      Seen fresh;
      fresh.order = static_cast<uint32_t>(nicks_.size());
      seen = &nicks_.insert(c.nick, fresh);
    }
    // lines goes first because add_named() caps by it: 40 lines with 30 named, joined by 10 with
    // 5, give 50 and 35.
    seen->lines = std::min<uint64_t>(uint64_t{seen->lines} + c.lines, (1u << 31) - 1);
    if (c.named != 0) add_named(c.nick, c.named, seen->lines);
  }
}

// Each pair starts with the name written, so that sorting puts the nicks folded into one name
// together and frees the order from the hash map's. The views hold until plan() replaces folds_.
std::vector<std::pair<std::string_view, std::string_view>> People::planned() const {
  std::vector<std::pair<std::string_view, std::string_view>> list;
  for (const auto& [nick, into] : *folds_) list.emplace_back(into, nick);
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace loquax::import
