#include "base/hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace loquax {
namespace {

TEST(HashBytes, DependsOnTheBytesAloneAtEveryLength) {
  // The same bytes amid different neighbours hash the same: no read strays
  // outside the string.
  std::string a(200, 'a'), b(200, 'b');
  std::set<uint64_t> seen;
  for (size_t n = 0; n <= 64; ++n) {
    std::string word;
    for (size_t i = 0; i < n; ++i) word += static_cast<char>('a' + (i * 7) % 26);
    a.replace(50, n, word);
    b.replace(70, n, word);
    EXPECT_EQ(hash_bytes(std::string_view(a).substr(50, n)), hash_bytes(std::string_view(b).substr(70, n))) << n;
    seen.insert(hash_bytes(word));
  }
  EXPECT_EQ(seen.size(), 65u);
}

}  // namespace
}  // namespace loquax

namespace loquax {
namespace {

TEST(SameBytes, EveryLengthAndEveryDifferingByte) {
  for (size_t n = 0; n <= 40; ++n) {
    std::string a(n, 'x'), b(n, 'x');
    EXPECT_TRUE(same_bytes(a, b)) << n;
    EXPECT_FALSE(same_bytes(a, b + "x")) << n;
    for (size_t i = 0; i < n; ++i) {
      std::string c = a;
      c[i] = 'y';
      EXPECT_FALSE(same_bytes(a, c)) << n << " " << i;
    }
  }
}

}  // namespace
}  // namespace loquax
