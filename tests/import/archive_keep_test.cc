// --keep-days: an archive that keeps only its last days, cut at the end of
// each run by a clock that LOQUAX_NOW fixes here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax::test {
namespace {

Result importer(const TempDir& dir, const std::vector<std::string>& args, const std::string& now = "") {
  Start start;
  start.program = "loquax-import";
  start.env = {"TZ=UTC"};
  if (!now.empty()) start.env.push_back("LOQUAX_NOW=" + now);
  return run_loquax(args, dir.path(), "", {}, start);
}

// A day's lines each, and two on the day a cut falls in.
const char* const kDays[] = {
    "2019-03-01 09:00:00\tbob\tday one\n",
    "2019-03-02 09:00:00\talice\tday two\n",
    "2019-03-03 11:59:59\tbob\tjust too old\n",
    "2019-03-03 12:00:00\tcarol\tjust young enough\n",
    "2019-03-04 09:00:00\t *\tbob waves on day four\n",
    "2019-03-05 09:00:00\talice\tday five\n",
};
// 2019-03-05 12:00:00 UTC and a day later.
const char* const kNow = "1551787200";
const char* const kDayLater = "1551873600";

std::string lines(size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += kDays[i];
  return s;
}

TEST(KeepDays, TheArchiveHoldsWhatTheLogCutByDateHolds) {
  TempDir dir;
  write_file(dir / "chan.weechatlog", lines(0, 6));
  write_file(dir / "cut.weechatlog", lines(3, 6));
  write_file(dir / "later.weechatlog", lines(5, 6));
  Result kept = importer(dir, {"--archive", "a.db", "--keep-days", "2", "chan.weechatlog"}, kNow);
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "loquax-import: --keep-days 2: dropped 3 events before 2019-03-03 12:00:00 UTC\n");
  Result cut = importer(dir, {"cut.weechatlog"});
  ASSERT_EQ(cut.status, 0);
  EXPECT_EQ(kept.out, cut.out);

  // The log given again brings none of its old lines back; a day later, a
  // run without files drops what has grown too old since.
  Result again = importer(dir, {"--archive", "a.db", "--keep-days", "2", "chan.weechatlog"}, kNow);
  EXPECT_EQ(again.out, cut.out);
  EXPECT_EQ(again.err, "");
  Result later = importer(dir, {"--archive", "a.db", "--keep-days", "2"}, kDayLater);
  EXPECT_EQ(later.err, "loquax-import: --keep-days 2: dropped 2 events before 2019-03-04 12:00:00 UTC\n");
  EXPECT_EQ(later.out, importer(dir, {"later.weechatlog"}).out);
  Result check = importer(dir, {"--check", "--archive", "a.db"});
  EXPECT_NE(check.out.find("1 events in 1 blocks"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("weechat, 6 lines, 1 events"), std::string::npos) << check.out;
}

TEST(KeepDays, Refused) {
  TempDir dir;
  write_file(dir / "chan.weechatlog", lines(0, 6));
  ASSERT_EQ(importer(dir, {"--archive", "a.db", "--export", "none", "chan.weechatlog"}).status, 0);
  struct Refused {
    std::vector<std::string> args;
    const char* now;
    const char* says;
  } refused[] = {
      {{"--archive", "a.db", "--keep-days", "0"}, kNow, "--keep-days: Value 0 not in range"},
      {{"--keep-days", "2", "chan.weechatlog"}, kNow, "--keep-days requires --archive"},
      {{"--check", "--archive", "a.db", "--keep-days", "2"}, kNow, "give it without --check"},
      {{"--archive", "a.db", "--forget", "1", "--keep-days", "2"}, kNow, "give it without --forget"},
      {{"--archive", "a.db", "--keep-days", "2"}, "tomorrow", "LOQUAX_NOW \"tomorrow\" is no number"},
  };
  const std::string before = read_file(dir / "a.db");
  for (const Refused& r : refused) {
    Result got = importer(dir, r.args, r.now);
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find(r.says), std::string::npos) << got.err;
  }
  EXPECT_EQ(read_file(dir / "a.db"), before);
}

}  // namespace
}  // namespace loquax::test
