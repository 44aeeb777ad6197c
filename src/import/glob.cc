/*
 * Matches nicks against globs with a scan that goes back to the latest star on a mismatch.
 * Patterns::add files a glob by its whole text, its first byte or its leading wildcard, and
 * matching gathers numbers from those places. Both lower-case their keys through ascii_lower, so
 * they agree.
 */
#include "import/glob.h"

#include <algorithm>

namespace loquax::import {

namespace {

// Where the character at s[i] ends.
size_t char_end(std::string_view s, size_t i) {
  // A byte below 0xC0, a stray continuation byte among them, ends by itself; i must lie inside s.
  if (static_cast<unsigned char>(s[i++]) >= 0xC0) {
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::string lowered(std::string_view s) {
  std::string l(s);
  std::transform(l.begin(), l.end(), l.begin(), ascii_lower);
  return l;
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view nick) {
  size_t g = 0, n = 0;
  size_t star = std::string_view::npos, back = 0;
  while (n < nick.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      back = n;
    } else if (g < glob.size() && glob[g] == '?') {
      ++g;
      n = char_end(nick, n);
    } else if (g < glob.size() && ascii_lower(glob[g]) == ascii_lower(nick[n])) {
      ++g;
      ++n;
    } else if (star != std::string_view::npos) {
      // The latest star takes one more byte: for "a*bc" on "abbc", c fails at n = 2, so back goes
      // from 1 to 2 and "bc" matches there.
      g = star + 1;
      n = ++back;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

void Patterns::add(std::string_view glob, int number) {
  ++count_;
  // An empty glob lands here too, so glob[0] below exists.
  if (glob.find_first_of("*?") == std::string_view::npos) {
    exact_[lowered(glob)].push_back(number);
  } else if (glob[0] == '*' || glob[0] == '?') {
    wild_.push_back({std::string(glob), number});
  } else {
    by_first_[static_cast<unsigned char>(ascii_lower(glob[0]))].push_back({std::string(glob), number});
  }
}

std::vector<int> Patterns::matching(std::string_view nick) const {
  std::vector<int> numbers;
  if (count_ == 0) return numbers;
  if (auto found = exact_.find(lowered(nick)); found != exact_.end()) numbers = found->second;
  auto test = [&](const std::vector<Glob>& globs) {
    for (const Glob& g : globs) {
      if (glob_match(g.glob, nick)) numbers.push_back(g.number);
    }
  };
  if (!nick.empty()) test(by_first_[static_cast<unsigned char>(ascii_lower(nick[0]))]);
  test(wild_);
  // Patterns may share a number, and unique drops only neighbours.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

bool Patterns::any(std::string_view nick) const { return !matching(nick).empty(); }

}  // namespace loquax::import
