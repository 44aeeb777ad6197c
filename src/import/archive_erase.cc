/*
 * Takes a person's events out of an archive, replaces their nicks in other people's texts when a
 * placeholder is given, and records the nicks as opt-outs. erase() first reads the blocks until
 * Person learns no further nick, and only then rewrites those that change, so that the first block
 * is judged by the same nicks as the last. The sources' event counts and the opt-outs follow, and
 * the commit comes last. erase_people() then prints the receipt and checks the archive, opened
 * anew.
 */
#include "import/archive_erase.h"

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "base/civil_days.h"
#include "import/archive.h"
#include "import/archive_blocks.h"
#include "import/archive_check.h"
#include "import/day_block.h"
#include "import/glob.h"
#include "import/opt_outs.h"

namespace loquax::import {

namespace {

// Bytes from 0x80 up count as part of a nick, so a UTF-8 letter beside a match is no word
// boundary. The cast matters: where char is signed, such bytes would compare as negative.
bool nick_byte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80 ||
         std::string_view("-[]\\^_`{|}~").find(c) != std::string_view::npos;
}

// Who is erased: the nicks that the patterns match, by themselves or by
// the nick --aliases writes them as, each decided once.
class Person {
 public:
  Person(const Options& o, const People* people) : people_(people) {
    for (const std::string& n : o.erase) add(n);
  }
  // To be called before the first is(), whose answers are remembered and not made again for a
  // later pattern. A pattern without wildcards is a nick itself and joins nicks_ even if no event
  // has it; one with wildcards adds just the nicks it is found to match.
  void add(const std::string& pattern) {
    patterns_.add(irc_folded(pattern), 0);
    if (pattern.find_first_of("*?") == std::string::npos) nicks_.insert(irc_folded(pattern));
  }
  bool is(std::string_view nick) {
    if (nick.empty()) return false;
    auto [at, added] = decided_.try_emplace(std::string(nick), false);
    if (added) {
      at->second = patterns_.any(irc_folded(nick)) ||
                   (people_ != nullptr && patterns_.any(irc_folded(people_->canonical(nick))));
      if (at->second) nicks_.insert(irc_folded(nick));
    }
    return at->second;
  }
  // Whether e is said or done by the person (or done to them); a nick
  // they change to is theirs from then on.
  bool of(const StoredEvent& e) {
    // Followed in one direction: with alice given, a change from alice to al2 makes al2 theirs,
    // while a change from guest to alice is their event but leaves guest alone. The assignment
    // replaces the false that is(e.other) has just remembered.
    if (e.kind == Kind::nick && !e.other.empty() && is(e.nick) && !is(e.other)) {
      decided_[std::string(e.other)] = true;
      nicks_.insert(irc_folded(e.other));
    }
    return is(e.nick) || is(e.other);
  }
  // Their nicks, folded: those given and those found.
  const std::set<std::string>& nicks() const { return nicks_; }

 private:
  const People* people_;
  Patterns patterns_;
  std::set<std::string> nicks_;
  std::unordered_map<std::string, bool> decided_;
};

// What an erase took out.
struct Receipt {
  uint64_t counts[kKinds] = {};
  uint64_t events = 0, mentions = 0, blocks = 0;
  std::set<int32_t> days;
  std::map<int64_t, uint64_t> by_source;
};

// Puts the archive and block before the reason already in error; the false lets a caller return it
// directly.
bool damaged(const Archive& a, const BlockRecord& b, std::string& error) {
  error = "the archive \"" + a.path() + "\" is damaged: a block of " + a.describe(b) + ": " + error;
  return false;
}

}  // namespace

// The events' views point into raw, so the caller keeps raw unchanged for as long as it uses them.
bool read_block_row(Archive& a, int64_t row, BlockRecord& b, std::string& raw, std::vector<StoredEvent>& events,
                    std::string& error) {
  // A block that cannot be read might still hold the person's lines, so it stops the erase instead
  // of being passed over.
  if (a.block_at(row, b, error) != Archive::Row::sound) return false;
  if (!block_bytes(b, raw, error)) return damaged(a, b, error);
  events.clear();
  if (!decode_block(raw, b.day, b.last, b.events, b.source, events)) {
    error = "its events do not decode";
    return damaged(a, b, error);
  }
  return true;
}

namespace {

// The person's events out of one block, and their nicks out of the texts
// of the rest; the block written again when it changed.
bool erase_in_block(Archive& a, int64_t row, Person& person, const std::vector<std::string>& nicks,
                    const std::string& placeholder, Receipt& receipt, std::string& error) {
  BlockRecord b;
  std::string raw;
  std::vector<StoredEvent> events;
  if (!read_block_row(a, row, b, raw, events, error)) return false;
  std::vector<StoredEvent> kept;
  std::deque<std::string> texts;  // the texts rewritten, which kept's views point into
  uint64_t removed = 0, mentions = 0;
  for (StoredEvent& e : events) {
    // Their own events go whole, so mentions are looked for only in the events that stay.
    if (person.of(e)) {
      ++removed;
      ++receipt.counts[static_cast<int>(e.kind)];
      receipt.days.insert(block_day(e));
      continue;
    }
    std::string text;
    if (!placeholder.empty()) {
      if (size_t n = replace_mentions(e.text, nicks, placeholder, text); n > 0) {
        mentions += n;
        // A deque leaves its strings where they are as it grows; in a vector, growth would move
        // them and break the views already in kept.
        e.text = texts.emplace_back(std::move(text));
        receipt.days.insert(block_day(e));
      }
    }
    kept.push_back(e);
  }
  // An untouched block stays as stored, without being compressed again.
  if (removed == 0 && mentions == 0) return true;
  receipt.events += removed;
  receipt.mentions += mentions;
  receipt.by_source[b.source] += removed;
  ++receipt.blocks;
  return rewrite_block(a, b, kept, error);
}

// Names what was asked for, not the nicks found: bob and a list ops.txt give "bob, the nicks of
// ops.txt".
std::string person_text(const Options& o) {
  std::string text;
  for (const std::string& n : o.erase) text += (text.empty() ? "" : ", ") + n;
  for (const std::string& f : o.erase_lists) text += (text.empty() ? "the nicks of " : ", the nicks of ") + f;
  return text;
}

void print_receipt(const Options& o, const Receipt& r, size_t opt_outs) {
  std::printf("erased %s: %llu event%s", person_text(o).c_str(), static_cast<unsigned long long>(r.events),
              r.events == 1 ? "" : "s");
  const char* sep = " (";
  for (int k = 0; k < kKinds; ++k) {
    if (r.counts[k] == 0) continue;
    std::printf("%s%s %llu", sep, std::string(kind_name(static_cast<Kind>(k))).c_str(),
                static_cast<unsigned long long>(r.counts[k]));
    sep = ", ";
  }
  // Each event removed was counted under one kind, so a bracket was opened exactly when events is
  // above 0.
  if (r.events > 0) std::printf(")");
  std::printf(" from %zu source%s\n", r.by_source.size(), r.by_source.size() == 1 ? "" : "s");
  if (!o.erase_mentions.empty()) {
    std::printf("mentions in other people's lines replaced by \"%s\": %llu\n", o.erase_mentions.c_str(),
                static_cast<unsigned long long>(r.mentions));
  }
  std::string days;
  for (int32_t d : r.days) days += (days.empty() ? "" : ", ") + days_text(d, d);
  std::printf("days touched: %zu%s%s\n", r.days.size(), days.empty() ? "" : ": ", days.c_str());
  std::printf("opt-outs in the archive: %zu (nicks kept as keyed hashes: later imports leave their events out)\n",
              opt_outs);
}

bool erase(const Options& o, Setup& s, Archive& a, Receipt& receipt, size_t& opt_outs, std::string& error) {
  const People* people = s.people ? &*s.people : nullptr;
  Person person(o, people);
  for (const std::string& list : o.erase_lists) {
    std::vector<std::string> words;
    if (!read_words(list, words, error)) return false;
    for (const std::string& w : words) person.add(w);
  }
  OptOuts outs;
  std::vector<int64_t> rows;
  // The rows are listed before any block is rewritten, so the second pass goes over the blocks as
  // they were, not those it adds.
  if (!a.overwrite_freed(error) || !outs.load(a, error) || !a.block_rows(rows, error)) return false;
  // Their nicks are found first in every block, until no nick change
  // adds one: a block read before the one of a change holds lines of the
  // new nick, and of their nicks in the texts of others.
  for (size_t known = SIZE_MAX; known != person.nicks().size();) {
    // The set only grows, so an unchanged size means a pass found nothing. With bob given, rob to
    // tim in block 2 and bob to rob in block 5, pass 1 learns rob, pass 2 tim, and pass 3 ends the
    // loop.
    known = person.nicks().size();
    BlockRecord b;
    std::string raw;
    std::vector<StoredEvent> events;
    for (int64_t row : rows) {
      if (!read_block_row(a, row, b, raw, events, error)) return false;
      for (const StoredEvent& e : events) person.of(e);
    }
  }
  std::vector<std::string> nicks(person.nicks().begin(), person.nicks().end());
  for (int64_t row : rows) {
    if (!erase_in_block(a, row, person, nicks, o.erase_mentions, receipt, error)) return false;
  }
  for (SourceRecord& r : a.sources()) {
    auto it = receipt.by_source.find(r.id);
    if (it == receipt.by_source.end()) continue;
    // The counts are unsigned: taking 7 from a recorded 5 must give 0, not wrap round to a huge
    // number.
    r.events -= std::min(r.events, it->second);
    if (!a.save(r, error)) return false;
  }
  // Nicks found through patterns, aliases and nick changes are opted out along with those given.
  for (const std::string& nick : person.nicks()) {
    if (!outs.add(a, nick, error)) return false;
  }
  opt_outs = outs.size();
  return a.pack(error) && a.commit(error);
}

}  // namespace

// The new block keeps the source and part, which place a source's events of one day in the order
// read; its days and event count are taken afresh from kept. With nothing kept, the block is just
// removed.
bool rewrite_block(Archive& a, const BlockRecord& b, const std::vector<StoredEvent>& kept, std::string& error) {
  if (!a.remove(b, error)) return false;
  if (kept.empty()) return true;
  BlockEncoder encoder;
  for (const StoredEvent& e : kept) encoder.add(e);
  BlockRecord n;
  if (!seal_block(encoder, b.source, b.part, n, error)) return false;
  return a.add(n, error);
}

size_t replace_mentions(std::string_view text, const std::vector<std::string>& nicks, std::string_view placeholder,
                        std::string& out) {
  out.clear();
  if (nicks.empty() || text.empty()) return 0;
  // Matches are found in the folded copy but cut from text, so folding has to leave every byte at
  // its place.
  std::string folded = irc_folded(text);
  size_t count = 0, copied = 0;
  for (size_t at = 0; at < folded.size();) {
    size_t found = 0;
    if (at == 0 || !nick_byte(folded[at - 1])) {
      for (const std::string& n : nicks) {
        // The longest nick that ends at a boundary wins. For bob and the placeholder X, "bob: hi
        // bobby" becomes "X: hi bobby" with a count of 1, as the b after the second bob continues
        // a nick.
        if (n.size() > found && folded.compare(at, n.size(), n) == 0 &&
            (at + n.size() == folded.size() || !nick_byte(folded[at + n.size()]))) {
          found = n.size();
        }
      }
    }
    if (found == 0) {
      ++at;
      continue;
    }
    out.append(text.substr(copied, at - copied)).append(placeholder);
    at += found;
    copied = at;
    ++count;
  }
  // Without a match out stays empty, and the caller goes by the count and keeps its own text.
  if (count > 0) out.append(text.substr(copied));
  return count;
}

int erase_people(const Options& o, Setup& s) {
  Receipt receipt;
  size_t opt_outs = 0;
  std::string error;
  {
    // The inner scope closes the archive before it is opened again below.
    Archive a;
    if (!a.open(o.archive, true, error) || !erase(o, s, a, receipt, opt_outs, error)) {
      fail(error);
      return 1;
    }
  }
  print_receipt(o, receipt, opt_outs);
  // The check is of the file as committed, read afresh.
  Archive after;
  if (!after.open(o.archive, false, error)) {
    fail(error);
    return 1;
  }
  return check_archive(after);
}

}  // namespace loquax::import
