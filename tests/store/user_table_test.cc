/*
 * Checks the table of users, where dichotomic() returns the id of a nick and adds the nick if it
 * is new. Ids index the records, while by_nick() lists the ids in nick order and ranks() gives the
 * place of each id in that order, so the tests go through these to see where a nick stands.
 */
#include "store/user_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace loquax {
namespace {

std::string numbered(char prefix, int i) {
  std::string s(1, prefix);
  s += std::to_string(i);
  return s;
}

std::vector<std::string> nicks(const UserTable& t) {
  std::vector<std::string> out;
  for (int32_t id : t.by_nick()) out.emplace_back(t[id].nick.view());
  return out;
}

// Bytes compare as unsigned, so \xe9 comes after z; as signed chars it would come before all the
// letters. The empty nick sorts first.
TEST(UserTable, AscendingUnsignedByteOrder) {
  UserTable t;
  for (const char* n : {"anna", "bob", "\xe9lise", "Bob", "ann", "alice", "", "zed"}) t.dichotomic(n, false);
  EXPECT_EQ(nicks(t), (std::vector<std::string>{"", "Bob", "alice", "ann", "anna", "bob", "zed", "\xe9lise"}));
}

TEST(UserTable, ANewNickTakesItsRankAndLeavesEveryRecordWhole) {
  UserTable t;
  for (const char* n : {"alice", "bob", "dave"}) t.dichotomic(n, false);
  int32_t dave = t.dichotomic("dave", false);
  t[dave].lines = 7;
  t[dave].quote.assign("hi");
  t[dave].photo = "d.png";
  // Carol comes between bob and dave, so she gets rank 2 and dave moves from place 2 to place 3
  // with his record intact.
  int32_t carol = t.dichotomic("carol", false);
  EXPECT_EQ(t.ranks()[static_cast<size_t>(carol)], 2);
  EXPECT_EQ(t.nbusers(), 4);
  const user& moved = t[t.by_nick()[3]];
  EXPECT_EQ(moved.nick.view(), "dave");
  EXPECT_EQ(moved.lines, 7);
  EXPECT_EQ(moved.quote.view(), "hi");
  EXPECT_EQ(moved.photo, "d.png");
  const user& fresh = t[carol];
  EXPECT_EQ(fresh.lines, 0);
  EXPECT_TRUE(fresh.quote.empty());
  EXPECT_TRUE(fresh.photo.empty());
}

TEST(UserTable, LookupOfPresentNickChangesNothing) {
  UserTable t;
  int32_t a = t.dichotomic("alice", false);
  EXPECT_EQ(t.dichotomic("alice", false), a);
  EXPECT_EQ(t.nbusers(), 1);
  EXPECT_EQ(t.maxusers, 1000);
}

// The capacity grows as the count reaches it, not when it is passed: the 1000th nick makes it 2000
// and the 2000th makes it 3000. Only the first growth is reported, because the second batch is
// added with the flag false.
TEST(UserTable, CapacityGrowsBy1000WhenTheCountReachesIt) {
  UserTable t;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 998; ++i) t.dichotomic(numbered('n', i), true);
  EXPECT_EQ(t.maxusers, 1000);
  t.dichotomic("the999th", true);
  EXPECT_EQ(t.maxusers, 1000);
  t.dichotomic("the1000th", true);
  EXPECT_EQ(t.maxusers, 2000);
  for (int i = 0; i < 1000; ++i) t.dichotomic(numbered('m', i), false);
  EXPECT_EQ(t.maxusers, 3000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "allocating more users : 2000\n");
  // Every nick is still found after the index grew.
  for (int i = 0; i < 998; ++i) EXPECT_LT(t.dichotomic(numbered('n', i), false), 2000);
  // A nick that was not found would have been added, so an unchanged count shows that the lookups
  // all hit.
  EXPECT_EQ(t.nbusers(), 2000);
}

TEST(UserTable, ClearStartsAnEmptyTableAndKeepsTheCapacity) {
  UserTable t;
  for (int i = 0; i < 1500; ++i) t.dichotomic(numbered('n', i), false);
  t[t.dichotomic("n1", false)].lines = 5;
  t.clear();
  EXPECT_EQ(t.nbusers(), 0);
  EXPECT_EQ(t.maxusers, 2000);
  int32_t id = t.dichotomic("n1", false);
  EXPECT_EQ(t[id].lines, 0);
  EXPECT_EQ(t.ranks()[static_cast<size_t>(id)], 0);
}

}  // namespace
}  // namespace loquax

namespace loquax {
namespace {

TEST(UserTable, RanksArePlacesInNickOrder) {
  UserTable t;
  std::vector<std::string> names = {"m", "b", "z", "a", "q", "c", "y"};
  for (const std::string& n : names) t.dichotomic(n, false);
  // Ids follow the order of adding, so the entry at 0 belongs to "m", which has a, b and c before
  // it and thus rank 3.
  std::vector<int32_t> want = {3, 1, 6, 0, 4, 2, 5};
  EXPECT_EQ(t.ranks(), want);
}

}  // namespace
}  // namespace loquax
