// Nick patterns: globs with '*' and '?', letters matched in either case,
// and lists of them indexed so that a nick is tried only against the
// patterns that can match it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace loquax::import {

// c in lower case when it is an ASCII capital letter; other bytes as they are.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether glob matches nick whole: '*' stands for any run of bytes, '?' for
// one character (of UTF-8, or one byte); ASCII letters match either case.
bool glob_match(std::string_view glob, std::string_view nick);

class Patterns {
 public:
  // Adds a pattern under a number (an alias line's, say).
  void add(std::string_view glob, int number);
  bool empty() const { return count_ == 0; }
  // The numbers of the patterns that match nick, ascending, each once.
  std::vector<int> matching(std::string_view nick) const;
  // Whether any pattern matches nick.
  bool any(std::string_view nick) const;

 private:
  struct Glob {
    std::string glob;
    int number;
  };
  std::unordered_map<std::string, std::vector<int>> exact_;  // lower-cased patterns without * or ?
  std::vector<Glob> by_first_[256];                          // by the lower-cased byte they start with
  std::vector<Glob> wild_;                                   // those that start with * or ?
  size_t count_ = 0;
};

}  // namespace loquax::import
