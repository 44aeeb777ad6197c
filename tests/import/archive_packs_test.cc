// Packs of the archive: the small blocks of day files put together, read
// back as they were, written again when one of theirs changes, and damage
// in them reported.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import/archive.h"
#include "support/fixture.h"

namespace loquax::test {
namespace {

// A day of a channel in WeeChat's layout, about 40 KB of varied lines.
std::string day_log(int day, int lines = 700) {
  static const char* words[] = {"the", "build", "fails", "on", "arm", "again", "which", "patch", "works",
                                "for", "me", "now", "thanks", "merged", "release", "today", "ok", "lol"};
  std::string log;
  uint32_t seed = 2654435761u * static_cast<uint32_t>(day);
  for (int i = 0; i < lines; ++i) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2019-%02d-%02d %02d:%02d:%02d\tnick%u\t", 3 + day / 28, 1 + day % 28,
                  i * 24 / lines, i % 60, (i * 7) % 60, seed % 23);
    log += stamp;
    for (int w = 0; w < 3 + static_cast<int>(seed % 9); ++w) {
      seed = seed * 1664525u + 1013904223u;
      log += std::string(w ? " " : "") + words[(seed >> 16) % std::size(words)];
    }
    log += "\n";
  }
  return log;
}

std::string day_name(int day) { return "chan-" + std::to_string(100 + day) + ".weechatlog"; }

// One number a query of the archive gives.
int64_t query(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
  int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// Every pack holds the blocks it counts, at the places 0 to its count.
void expect_whole_packs(const std::string& path) {
  EXPECT_EQ(query(path, "SELECT count(*) FROM packs WHERE blocks != (SELECT count(*) FROM blocks WHERE pack = packs.id)"
                        " OR blocks != (SELECT max(at) + 1 FROM blocks WHERE pack = packs.id)"),
            0);
}

class ArchivePacks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int day = 0; day < kDays; ++day) {
      write_file(dir / day_name(day), day_log(day));
      names.push_back(day_name(day));
    }
  }
  // loquax-import run in the directory with args, in UTC.
  Result run(const std::vector<std::string>& args) {
    Start start;
    start.program = "loquax-import";
    start.env = {"TZ=UTC"};
    return run_loquax(args, dir.path(), "", {}, start);
  }
  Result import(const std::string& db, std::vector<std::string> args) {
    args.insert(args.begin(), {"--archive", db});
    return run(args);
  }
  static constexpr int kDays = 20;
  TempDir dir;
  std::vector<std::string> names;
};

// Day files read in one run go into packs but for the last two days, and
// the archive writes what the plain import writes, again and again.
TEST_F(ArchivePacks, DayFilesGoIntoPacks) {
  Result plain = run(names);
  Result first = import("a.db", names);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, plain.out);
  const std::string db = dir / "a.db";
  EXPECT_GE(query(db, "SELECT count(*) FROM packs"), 1);
  EXPECT_EQ(query(db, "SELECT count(*) FROM blocks WHERE pack IS NULL"), 2);
  expect_whole_packs(db);
  EXPECT_EQ(import("a.db", {}).out, plain.out);
  Result check = run({"--check", "--archive", "a.db"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("every block verified"), std::string::npos);
  const int64_t size = query(db, "PRAGMA page_count");
  ASSERT_EQ(import("a.db", names).status, 0);
  EXPECT_EQ(query(db, "PRAGMA page_count"), size) << "files read again add nothing";
  EXPECT_EQ(query(db, "PRAGMA freelist_count"), 0);
}

// Day files added a run at a time, some first half written then whole, as
// cron sees them; then an old day file grown, whose block is in a pack
// that is written again: the archive always writes the plain import.
TEST_F(ArchivePacks, APackThatLosesABlockIsWrittenAgain) {
  for (int day = 0; day < kDays; ++day) {
    const std::string log = day_log(day);
    if (day % 4 == 3) {
      write_file(dir / day_name(day), log.substr(0, log.find('\n', log.size() / 2) + 1));
      ASSERT_EQ(import("a.db", {"--export", "none", day_name(day)}).status, 0);
    }
    write_file(dir / day_name(day), log);
    ASSERT_EQ(import("a.db", {"--export", "none", day_name(day)}).status, 0);
  }
  const std::string db = dir / "a.db";
  EXPECT_GE(query(db, "SELECT count(*) FROM packs"), 1);
  expect_whole_packs(db);
  EXPECT_EQ(import("a.db", {}).out, run(names).out);

  const int64_t packed = query(db, "SELECT pack FROM blocks WHERE pack IS NOT NULL ORDER BY day LIMIT 1");
  write_file(dir / day_name(0), day_log(0) + "2019-03-01 23:59:59\tnick0\tthe last word of the day\n");
  Result grown = import("a.db", {day_name(0)});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_EQ(grown.out, run(names).out);
  EXPECT_NE(grown.out.find("the last word of the day"), std::string::npos);
  EXPECT_EQ(query(db, ("SELECT count(*) FROM packs WHERE id = " + std::to_string(packed)).c_str()), 0);
  expect_whole_packs(db);
  EXPECT_EQ(run({"--check", "--archive", "a.db"}).status, 0);
}

// A byte changed in a pack is damage that the write-out and --check
// report in one line; blocks of version 1 go into packs as blocks of
// version 2 with the rest.
TEST_F(ArchivePacks, DamageAndOldBlocks) {
  ASSERT_EQ(import("a.db", names).status, 0);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "a.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE packs SET data = substr(data, 1, 100) || X'00' || substr(data, 102)"
                               " WHERE id = (SELECT min(id) FROM packs)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  Result out = run({"--archive", "a.db"});
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.err.find("is damaged: a block of the source 1 \"chan-100.weechatlog\" (2019-03-01, 700 events): its "
                         "pack does not match its check"),
            std::string::npos)
      << out.err;
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  Result check = run({"--check", "--archive", "a.db"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("18 blocks are damaged"), std::string::npos) << check.err;
  Result repaired = run({"--archive", "a.db", "--repair", "b.db"});
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(run({"--archive", "b.db"}).out, run({names[18], names[19]}).out) << "the loose blocks kept";

  // The old blocks go into packs with the new ones; once the new sources
  // are forgotten, the archive writes what it wrote before.
  const std::string fixture = std::string(LOQUAX_CASES) + "/import_archive_version_1_is_read/";
  write_file(dir / "v1.db", read_file(fixture + "v1.db"));
  Result before = import("v1.db", {});
  ASSERT_EQ(before.status, 0) << before.err;
  std::vector<std::string> later, forget;
  for (int day = 0; day < kDays; ++day) {
    write_file(dir / day_name(day), day_log(day + 10));
    later.push_back(day_name(day));
    forget.insert(forget.end(), {"--forget", day_name(day)});
  }
  ASSERT_EQ(import("v1.db", later).status, 0);
  const std::string v1 = dir / "v1.db";
  EXPECT_EQ(query(v1, "SELECT count(*) FROM blocks WHERE pack IS NULL"), 2) << "the old blocks packed too";
  expect_whole_packs(v1);
  Result forgot = import("v1.db", forget);
  ASSERT_EQ(forgot.status, 0) << forgot.err;
  expect_whole_packs(v1);
  EXPECT_EQ(query(v1, "SELECT count(*) FROM blocks WHERE source > 4"), 0);
  EXPECT_EQ(import("v1.db", {}).out, before.out);
  EXPECT_EQ(run({"--check", "--archive", "v1.db"}).status, 0);
}

}  // namespace
}  // namespace loquax::test
