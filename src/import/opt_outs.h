// The people who asked to be left out of an archive: their nicks kept only
// as keyed hashes (HMAC-SHA-256 under a random key of the archive's own),
// so that the file names no one, and a list of nicks cannot be hashed once
// and tried against every archive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/archive.h"
#include "import/day_block.h"
#include "import/people.h"

namespace loquax::import {

class OptOuts {
 public:
  // Reads the archive's key and hashes; false with error set when they
  // cannot be read.
  bool load(Archive& archive, std::string& error);
  // Makes the archive's key when it has none yet; false with error set.
  bool make_key(Archive& archive, std::string& error);
  // Whether nobody opted out.
  bool empty() const { return hashes_.empty(); }
  size_t size() const { return hashes_.size(); }
  // The keyed hash of nick under the rfc1459 case mapping; the key made first.
  std::string hash(std::string_view nick) const;
  // Adds nick's hash to the set and to the archive.
  bool add(Archive& archive, std::string_view nick, std::string& error);
  // Whether nick, or the nick that people's --aliases write it as, opted
  // out; people may be null.
  bool out(std::string_view nick, const People* people);
  // Whether an event is one of a person who opted out: said, done or had
  // done to them (its nick, or its other nick: a kicker, a new nick, a
  // mode's setter).
  bool holds(const StoredEvent& e, const People* people) {
    return !hashes_.empty() && ((!e.nick.empty() && out(e.nick, people)) || (!e.other.empty() && out(e.other, people)));
  }

 private:
  std::string key_;
  std::unordered_set<std::string> hashes_;
  // Each nick's answer, so that a nick is hashed once a run.
  std::unordered_map<std::string, bool> seen_;
};

}  // namespace loquax::import
