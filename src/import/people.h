// Who is who in a log: aliases that write every nick of one person as one,
// nicks whose lines are left out, relays whose messages name the real
// speaker (named, or found by their messages), and nicks folded into the
// nick they are an away or ghost form of. A filter from event to event that
// decides each nick once.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "import/event.h"
#include "import/glob.h"
#include "import/nick_map.h"

namespace loquax::import {

struct PeopleOptions {
  std::string aliases;                    // --aliases FILE; empty for none
  std::vector<std::string> ignore_files;  // --ignore FILE
  std::vector<std::string> ignore_nicks;  // --ignore-nick GLOB
  bool ignore_events = false;             // also leave out events done to ignored nicks
  std::vector<std::string> bridges;       // --bridge GLOB; "none": no relay found by itself
  bool fold_suffixes = false;
  bool fold_case = false;

  // Whether any of them is given.
  bool any() const {
    return !aliases.empty() || !ignore_files.empty() || !ignore_nicks.empty() || !bridges.empty() ||
           fold_suffixes || fold_case;
  }
};

// Reads the speaker that a relay's text starts with, and the text after
// it: "<name> text", "[name] text", "name: text" or the name in markdown
// ("**<name>** text", "**name**: text", "__name__ text"), each also after
// a bracketed tag ("[discord] <name> text"). The first shape that fits is
// taken, in the order "[tag] <name>", "[tag] [name]", "[tag] **name**",
// "<name>", "**name**", "[tag] name:", "[name]", "name:"; a word that has
// stood as the tag of one of the first three is a tag from then on, never
// a "[name]". A "name:" is of at most three words. IRC formatting codes,
// zero-width characters and a mode mark around or in the name are left
// out and its spaces written as '_'.
class RelayReader {
 public:
  // False when the text has none of the shapes, or the first it has holds
  // a name that is empty or longer than kNickMax; name points into this
  // object until the next call.
  bool speaker(std::string_view text, std::string_view& name, std::string_view& rest);
  // Whether the text starts with a speaker in a shape other than a bare
  // "name:", which people write to one another; by the text alone, whatever
  // tags were met before. name, when given, gets the name.
  static bool carries_name(std::string_view text, std::string* name = nullptr);

 private:
  bool known_tag(std::string_view tag) const;
  std::vector<std::string> tags_;  // a relay has few
  std::string scratch_;
};

// A name as RelayReader writes a speaker's: codes and zero-width
// characters left out, a mode mark in front and blanks around dropped,
// spaces inside as '_'; false when nothing is left, a control byte is in
// it or it is longer than kNickMax.
bool name_as_nick(std::string_view raw, std::string& out);

// The nick less one away or ghost suffix ("|away", a trailing '_', '^' or
// '`'), or empty when it has none.
std::string_view without_suffix(std::string_view nick);

// The nick under IRC's rfc1459 case mapping: ASCII capitals, and "[]\\~"
// as "{}|^".
std::string irc_folded(std::string_view nick);

// Appends the words of the list file at path (nicks or patterns, "#"
// starting a comment) to out; false with error set when it cannot be read.
bool read_words(const std::string& path, std::vector<std::string>& out, std::string& error);

class People {
 public:
  // Reads the lists that the options name; false with error set (a line
  // for the user) when a file cannot be read or holds a line that is no
  // alias. Warnings go to standard error.
  bool load(const PeopleOptions& options, std::string& error);

  // Whether folding needs every nick of the log before the first line is
  // written (--fold-suffixes; --fold-case alone folds into the spelling
  // seen first, as the lines come).
  bool folds() const { return fold_; }
  // Whether relays are looked for among the nicks (unless --bridge none).
  bool detects() const { return detect_; }
  // Whether the nicks of the whole log are collected before it is written:
  // for the folds or to find relays.
  bool collects() const { return fold_ || detect_; }
  // Whether --check lists folds.
  bool lists_folds() const { return fold_ || fold_case_; }
  // Notes every nick that e names, relayed ones too, for the folds, and
  // how many of a nick's messages carry a speaker's name.
  void collect(const Event& e);
  // Decides from the nicks collected the relays found by themselves (a nick
  // not named by --bridge, of at least kFoundMin messages and actions of
  // which more than half carry a name, RelayReader::carries_name), saying
  // so on standard error once each; and the folds: a nick into the
  // spelling of its case (the one of most messages and actions with
  // --fold-suffixes, else the one seen first), a nick with a suffix into
  // the nick without it that was seen or is a relay. Decisions made before
  // are forgotten.
  void plan();
  // The relays that plan() found, in the order first seen.
  const std::vector<std::string>& found() const { return *found_; }
  // Whether filter() changes no event: no aliases, ignored nicks, relays
  // or folds.
  bool idle() const { return aliases_.empty() && ignored_.empty() && !relays() && !fold_ && !fold_case_; }
  // The nick that --aliases writes nick as, or nick itself.
  std::string_view canonical(std::string_view nick) const {
    const Alias* a = alias_of(nick, false);
    return a != nullptr ? std::string_view(a->canonical) : nick;
  }
  // Whether any nick is a relay, named or found.
  bool relays() const { return !bridges_.empty() || !found_->empty(); }
  static constexpr uint32_t kFoundMin = 10;
  // The folds planned, as (into, nick), sorted.
  std::vector<std::pair<std::string_view, std::string_view>> planned() const;

  // Whether filter() decides each event by itself and the folds planned,
  // whatever events came before it: not with --bridge (a relay's messages
  // are read by the tags it has shown) nor with --fold-case alone (a case
  // is written as its spelling seen first).
  bool decides_each_alone() const { return !relays() && !(fold_case_ && !fold_); }
  // A nick collected: its messages and actions, and those that carry a
  // name; or, carried, a name that messages carry, which is no nick.
  struct Collected {
    std::string nick;
    uint32_t lines = 0, named = 0;
    bool carried = false;
  };
  // The nicks collected and their counts, in the order first seen; the
  // collection is empty after.
  std::vector<Collected> take_collected();
  // Adds nicks that another collection took, as if seen after those
  // collected here; without --bridge.
  void add_collected(const std::vector<Collected>& nicks);
  // Sends the warnings of aliases that claim a nick twice to into (a nick
  // and its line, once each until forget()) instead of standard error.
  using Warnings = std::vector<std::pair<std::string, std::string>>;
  void warn_into(Warnings* into) { warnings_ = into; }
  // Forgets the decisions and the warnings given, as if no nick had been met.
  void forget() {
    decided_.clear();
    warned_.clear();
  }

  // Writes e's nicks as the people they are; false when e is to be left
  // out. The views of e then point into e's line or into this object.
  bool filter(Event& e) {
    if (e.kind != Kind::message && e.kind != Kind::action) return filter_event(e);
    // Inline: most lines are messages of nicks decided before.
    if (!e.other.empty()) as_known(e);
    const Decision* d = decide(e.nick);
    if (d->relay) return relayed_message(e);
    e.nick = written(*d, e.nick);
    return !d->ignored;
  }

 private:
  // What one nick of the log is written as, and what becomes of its lines.
  struct Decision {
    uint32_t name = 0;  // the nick to write, in names_; 0: the nick as written
    bool ignored = false;
    bool relay = false;
  };
  struct Alias {
    std::string canonical;
    int line = 0;
  };
  // The place in names_ of a nick to write, added when new.
  uint32_t name_index(std::string_view name);
  // The nick to write for a decision, or the nick as written.
  std::string_view written(const Decision& d, std::string_view nick) const {
    std::string_view name = written_[d.name];  // loaded either way: no branch to mispredict
    return d.name == 0 ? nick : name;
  }
  struct Seen {
    uint32_t order = 0;  // of the first sight
    uint32_t lines : 31 = 0;  // messages and actions, up to 2^31 - 1
    uint32_t relay : 1 = 0;
  };
  // The nick under which nick's case is kept: itself unless --fold-case.
  std::string case_key(std::string_view nick) const;
  // Whether a nick is a relay, by itself, its alias or (with folds) the
  // nick without its suffixes.
  bool is_relay(std::string_view nick) const;
  // Counts more messages of nick that carry a name, at most its lines.
  void add_named(std::string_view nick, uint32_t more, uint32_t lines);
  // Sets found_ from the nicks collected, and says which it found.
  void find_relays();

  // The decision of nick; valid until the next nick is decided.
  const Decision* decide(std::string_view nick) {
    if (const Decision* d = decided_.find(nick)) return d;
    return decide_new(nick);
  }
  // Decides a nick not decided yet, and keeps the decision.
  const Decision* decide_new(std::string_view nick);
  Decision make(std::string_view nick);
  // The first alias line that claims nick; warns (once per nick, by the
  // caller's cache) when lines of other canonical nicks claim it too.
  const Alias* alias_of(std::string_view nick, bool warn) const;
  // Whether the doer of an event is kept, and the name it is written as.
  bool keep_doer(std::string_view& nick);
  bool keep_object(std::string_view& nick);
  // A relay's message as its speaker's: nullopt when it names none, else
  // whether it is kept.
  std::optional<bool> relayed(Event& e);
  // filter() of a message or action of a relay.
  bool relayed_message(Event& e);
  // An export's message under the speaker's name on the server (its other)
  // when the relays' messages carry that name and not the nick: the name
  // the channel knows, by which its copy on IRC is matched.
  void as_known(Event& e) const {
    if (carried_.find(e.other) != nullptr && carried_.find(e.nick) == nullptr) e.nick = e.other;
  }
  // filter() of the events that are not messages or actions.
  bool filter_event(Event& e);

  std::string aliases_path_;
  std::vector<Alias> aliases_;  // complete before the first decision: its names are viewed
  Patterns alias_patterns_;     // numbered by their line's place in aliases_
  Patterns ignored_, bridges_;
  bool ignore_events_ = false;
  bool fold_ = false;
  bool fold_case_ = false;
  bool detect_ = true;
  NickMap<Seen> nicks_;  // collected for the folds
  NickMap<uint32_t> named_;  // of nicks_, messages and actions that carry a name; few have one
  mutable NickMap<uint8_t> carried_;  // the names that messages carry; find() alone is const in effect
  std::string carried_name_;
  std::unordered_map<std::string, std::string> spellings_;  // --fold-case alone: case key, first seen
  // Nick, into; planned once, then only read, shared by the copies of the
  // people that threads filter with.
  std::shared_ptr<const std::unordered_map<std::string, std::string>> folds_ =
      std::make_shared<const std::unordered_map<std::string, std::string>>();
  // The relays found; planned once, shared as the folds are.
  std::shared_ptr<const std::vector<std::string>> found_ = std::make_shared<const std::vector<std::string>>();
  NickMap<Decision> decided_;
  // Nicks warned of: a decision forgotten (the cache is bounded) does not
  // warn again. Mutable: warning is no change of what a nick is.
  mutable std::unordered_set<std::string> warned_;
  Warnings* warnings_ = nullptr;
  std::deque<std::string> names_{""};  // a deque: views of them stay valid
  std::vector<std::string_view> written_{""};  // names_, one load away
  std::unordered_map<std::string, uint32_t> name_indices_;
  RelayReader relays_;
};

}  // namespace loquax::import
