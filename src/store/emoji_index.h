// The emoji of the current report period, each with its count and who used
// it last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace loquax {

class EmojiIndex {
 public:
  // One emoji as the page ranks it.
  struct Entry {
    std::string emoji;
    int32_t nb = 0;
    std::string last;  // the nick of its last use
  };

  // Adds one use of emoji (its text as it is counted) by nick.
  void count(std::string_view emoji, std::string_view nick);
  // Adds the uses of later, which come after every use this index holds:
  // the counts add up, and the last user is later's where later has one.
  void add_later(const EmojiIndex& later);

  // The n most used, most used first, equal counts in byte order of the
  // emoji.
  std::vector<Entry> top(size_t n) const;
  // Occurrences of emoji, 0 when it was never counted.
  int32_t nb(std::string_view emoji) const;
  bool empty() const { return uses_.empty(); }
  // Forgets every emoji.
  void clear() { uses_.clear(); }

 private:
  struct Use {
    int32_t nb = 0;
    std::string last;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Use, Hash, std::equal_to<>> uses_;
};

}  // namespace loquax
