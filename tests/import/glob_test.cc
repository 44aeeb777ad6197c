#include "import/glob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace loquax::import {
namespace {

TEST(Glob, Matches) {
  const struct {
    const char* glob;
    const char* nick;
    bool match;
  } cases[] = {
      {"alice", "alice", true},
      {"alice", "ALICE", true},
      {"alice", "alice_", false},  // a bare nick is itself only
      {"alice", "malice", false},
      {"alice*", "alice|away", true},
      {"alice*", "alice", true},
      {"*away", "bob|away", true},
      {"a*e*x", "abcexdex", true},
      {"a*e*x", "abcexdey", false},
      {"al?ce", "alice", true},
      {"al?ce", "alce", false},
      {"caf?", "caf\xc3\xa9", true},  // ? is one character
      {"?", "\xc3\xa9", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"[m]*", "[M]bot", true},  // brackets are plain bytes
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.glob, c.nick), c.match) << c.glob << " " << c.nick;
}

// The index gives what trying every pattern in turn gives: patterns that
// start with a wildcard, letters in the other case, a '?' that stands for
// a character of several bytes, and a number under several patterns.
TEST(Glob, PatternsAgreeWithTryingEach) {
  const std::vector<std::string> globs = {
      "alice", "Alice*", "*away", "?lice", "al?ce", "bob", "BOB", "b*b", "*", "caf?", "?af\xc3\xa9",
      "[m]*", "*bot", "x?", "", "\xc3\xa9*", "?", "dave|*", "*|*",
  };
  const std::vector<int> numbers = {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 2};
  Patterns index;
  for (size_t k = 0; k < globs.size(); ++k) index.add(globs[k], numbers[k]);
  const char* nicks[] = {"alice", "ALICE", "alice|away", "Malice", "blice", "bob", "BoB", "bxxb", "caf\xc3\xa9",
                         "CAF\xc3\xa9", "[M]bot", "xy", "x\xc3\xa9", "", "\xc3\xa9t\xc3\xa9", "\xc3\xa9",
                         "dave|lunch", "Dave|", "q", "robot"};
  for (const char* nick : nicks) {
    std::vector<int> expected;
    for (size_t k = 0; k < globs.size(); ++k) {
      if (glob_match(globs[k], nick)) expected.push_back(numbers[k]);
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(index.matching(nick), expected) << nick;
    EXPECT_EQ(index.any(nick), !expected.empty()) << nick;
  }
  Patterns none;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.any("alice"));
}

}  // namespace
}  // namespace loquax::import
