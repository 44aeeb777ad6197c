// Both programs started with standard descriptors closed, as some crontab
// lines and daemons start them: what they write there never lands in a
// file they write.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"

namespace loquax {
namespace {

TEST(StandardDescriptors, WarningsOfAClosedStandardErrorNeverReachTheLog) {
  test::TempDir dir;
  test::write_file(dir / "chan.log", "12:00 <alice> hello\nnot a line of irssi's\n12:01 <bob> hi\n");
  test::Start start;
  start.program = "loquax-import";
  start.closed = {2};
  test::Result r = test::run_loquax({"-f", "irssi", "-o", "out.log", "chan.log"}, dir.path(), dir.path(), {}, start);
  EXPECT_EQ(r.status, 0);
  // Dated by the file's time: the day of the opening line is today's or yesterday's.
  std::string out = test::read_file(dir / "out.log");
  EXPECT_TRUE(out.starts_with("--- Log opened ")) << out;
  EXPECT_TRUE(out.ends_with(" 12:00:00 " + out.substr(out.find('\n') - 4, 4) + "\n12:00 <alice> hello\n12:01 <bob> hi\n"))
      << out;
}

// Standard output closed stays an output that fails, not one that takes
// the log silently.
TEST(StandardDescriptors, ALogToAClosedStandardOutputStillFails) {
  test::TempDir dir;
  test::write_file(dir / "chan.log", "12:00 <alice> hello\n");
  test::Start start;
  start.program = "loquax-import";
  start.closed = {1};
  EXPECT_EQ(test::run_loquax({"-f", "irssi", "chan.log"}, dir.path(), dir.path(), {}, start).status, 1);
}

TEST(StandardDescriptors, PagesHoldNothingOfAClosedStandardOutputOrError) {
  test::TempDir dir;
  test::write_file(dir / "chan.log", "12:00 <alice> hello\n" + std::string(3000, 'x') + "\n");
  test::write_file(dir / "conf", "debug : normal\nnickfile : nicks\ninput : chan.log\noutput : index.html\n");
  test::Start start;
  start.closed = {1, 2};
  test::Result r = test::run_loquax({"conf"}, dir.path(), dir.path(), {}, start);
  EXPECT_EQ(r.status, 0);
  std::string page = test::read_file(dir / "index.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html")) << page.substr(0, 200);
  EXPECT_EQ(page.find("working on"), std::string::npos);
  EXPECT_EQ(page.find("too long"), std::string::npos);
}

}  // namespace
}  // namespace loquax
