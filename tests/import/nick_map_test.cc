#include "import/nick_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace loquax::import {
namespace {

// Random nicks of every length around the slot's inline room, some of them
// alike but for one byte, through NickMap and std::unordered_map side by side.
TEST(NickMap, AgreesWithAPlainMap) {
  std::mt19937 rng(7);
  NickMap<uint32_t> map;
  std::unordered_map<std::string, uint32_t> plain;
  auto random_nick = [&] {
    std::string s(rng() % 40, 'a');
    for (char& c : s) c = static_cast<char>('a' + rng() % 3);  // few letters: many near twins
    return s;
  };
  for (uint32_t k = 0; k < 20000; ++k) {
    std::string nick = random_nick();
    uint32_t* found = map.find(nick);
    auto p = plain.find(nick);
    ASSERT_EQ(found != nullptr, p != plain.end()) << nick;
    if (found != nullptr) {
      EXPECT_EQ(*found, p->second) << nick;
    } else {
      EXPECT_EQ(map.insert(nick, k), k);
      plain.emplace(nick, k);
    }
  }
  EXPECT_EQ(map.size(), plain.size());
  size_t seen = 0;
  map.each([&](std::string_view nick, uint32_t value) {
    ++seen;
    EXPECT_EQ(plain.at(std::string(nick)), value) << nick;
  });
  EXPECT_EQ(seen, plain.size());
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.find(plain.begin()->first), nullptr);
}

// Every byte of a nick counts, at every length: a nick that differs from
// another in one byte only is another key.
TEST(NickMap, EveryByteOfANickCounts) {
  for (size_t n = 1; n <= 40; ++n) {
    NickMap<uint32_t> map;
    std::string base(n, 'a');
    map.insert(base, 1000);
    for (size_t i = 0; i < n; ++i) {
      std::string twin = base;
      twin[i] = 'b';
      ASSERT_EQ(map.find(twin), nullptr) << n << " " << i;
      map.insert(twin, static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < n; ++i) {
      std::string twin = base;
      twin[i] = 'b';
      uint32_t* found = map.find(twin);
      ASSERT_NE(found, nullptr) << n << " " << i;
      EXPECT_EQ(*found, i) << n << " " << i;
    }
    ASSERT_NE(map.find(base), nullptr) << n;
    EXPECT_EQ(*map.find(base), 1000u) << n;
  }
}

}  // namespace
}  // namespace loquax::import
