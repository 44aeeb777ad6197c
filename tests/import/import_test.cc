#include "import/import.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax::import {
namespace {

// Standard input is kept in a temporary file for the first reading; where
// none can be made, the relays of that input go unlooked for, with a
// warning, and the import goes on, while --fold-suffixes, which needs the
// reading, stops.
TEST(Import, StandardInputWithoutATemporaryFileIsReadOnce) {
  test::TempDir dir;
  test::write_file(dir / "in", "10:00 <a> hi\n");
  test::Start start;
  start.program = "loquax-import";
  start.input = dir / "in";
  start.env = {"TMPDIR=" + std::string(dir / "none"), "TZ=UTC"};
  test::Result once = test::run_loquax({"-f", "irssi", "--date", "2026-01-12"}, dir.path(), "", {}, start);
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(once.out, "--- Log opened Mon Jan 12 10:00:00 2026\n10:00 <a> hi\n");
  EXPECT_NE(once.err.find("warning: standard input is read once, its relays not looked for: "), std::string::npos)
      << once.err;
  test::Result folded =
      test::run_loquax({"-f", "irssi", "--date", "2026-01-12", "--fold-suffixes"}, dir.path(), "", {}, start);
  EXPECT_EQ(folded.status, 1);
  EXPECT_NE(folded.err.find("standard input is read twice for --fold-suffixes: "), std::string::npos) << folded.err;
}

// The time zone database takes a TZ it does not know (a POSIX rule such as
// "CET-1") for UTC; the importer refuses it rather than write wrong times.
TEST(Import, AZoneInTzThatTheDatabaseLacks) {
  test::TempDir dir;
  test::write_file(dir / "chan.weechatlog", "2019-03-04T12:00:00.000000Z\ta\thi\n");
  Options o;
  o.files = {dir / "chan.weechatlog"};
  o.output = dir / "out.log";
  const char* before = std::getenv("TZ");
  std::string saved = before != nullptr ? before : "";
  ::setenv("TZ", "CET-1", 1);
  EXPECT_EQ(run(o), 1);
  EXPECT_FALSE(test::file_exists(dir / "out.log"));
  ::setenv("TZ", ":Europe/Paris", 1);
  EXPECT_EQ(run(o), 0);
  EXPECT_EQ(test::read_file(dir / "out.log"), "--- Log opened Mon Mar 04 13:00:00 2019\n13:00 <a> hi\n");
  if (before != nullptr) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
}

// A report, a help or a log that standard output does not take whole ends
// in status 1 and says so.
TEST(Import, StandardOutputThatTakesNothing) {
  test::TempDir dir;
  std::string log;
  for (int i = 0; i < 40; ++i) log += "[10:00:00] <alice> hello\n";
  test::write_file(dir / "chan.log", log);
  // Standard output and error are files of the run: the limit cuts the
  // first short of what it writes and leaves room for the message.
  test::Limits full;
  full.file_size = 256;
  test::Start start;
  start.program = "loquax-import";
  const std::vector<std::string> runs[] = {
      {"--check", "chan.log", "chan.log", "chan.log", "chan.log", "chan.log"}, {"--help"}, {"chan.log"}};
  for (const auto& args : runs) {
    test::Result r = test::run_loquax(args, dir.path(), "", full, start);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("loquax-import: cannot write \"standard output\": "), std::string::npos) << args[0] << ": " << r.err;
  }
}

// `>> chan.log` makes standard output a log the run reads: refused, as cat
// refuses it, rather than read back without end. The file-size limit stops
// such a run.
TEST(Import, StandardOutputThatIsAnInputIsRefused) {
  test::TempDir dir;
  test::write_file(dir / "chan.log", "[10:00:00] <alice> hello\n");
  std::string command = "cd '" + dir.path() + "' && ulimit -f 1024 && '" LOQUAX_IMPORT_BINARY
                        "' chan.log >> chan.log 2> err";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  EXPECT_EQ(test::read_file(dir / "err"),
            "loquax-import: cannot write \"standard output\" over \"chan.log\", a file this run reads\n");
  EXPECT_EQ(test::read_file(dir / "chan.log"), "[10:00:00] <alice> hello\n");
}

// The folds that --check lists, pasted into an aliases file as README says,
// make that file: it claims no nick twice, though aliases match letters in
// either case and the folds are of nicks that case tells apart.
TEST(Import, TheListedFoldsAreAnAliasesFileThatWarnsOfNothing) {
  test::TempDir dir;
  test::write_file(dir / "chan.log",
                   "--- Log opened Mon Mar 04 10:00:00 2019\n"
                   "10:00 <alice> hi\n10:01 <alice_> x\n10:02 <Alice> y\n10:03 <Alice|away> z\n");
  test::Start start;
  start.program = "loquax-import";
  test::Result listed = test::run_loquax({"--check", "--fold-suffixes", "chan.log"}, dir.path(), "", {}, start);
  ASSERT_EQ(listed.status, 0) << listed.err;
  test::write_file(dir / "people.txt", listed.out.substr(listed.out.find("\n#") + 1));
  test::Result imported = test::run_loquax({"--aliases", "people.txt", "chan.log"}, dir.path(), "", {}, start);
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.err, "");
  EXPECT_EQ(imported.out,
            "--- Log opened Mon Mar 04 10:00:00 2019\n"
            "10:00 <Alice> hi\n10:01 <Alice> x\n10:02 <Alice> y\n10:03 <Alice> z\n");
}

// loquax ends a line at its first zero byte: none reaches the log, from a
// line that holds one, from the channel such a line named for the lines
// after it, from a converted line or from the names of an aliases file.
TEST(Import, ZeroBytesReachNoLine) {
  test::TempDir dir;
  using namespace std::string_literals;
  test::write_file(dir / "chan.log",
                   "Session Start: Mon Mar 04 09:00:00 2019\n"
                   "[09:00] <bo\0b> o\0ne\n"
                   "[09:01] <bob> two\n"
                   "[09:02] -ChanServ- x\0y\n"
                   "[09:03] * alice (~a@h) has joined #a\0b\n"
                   "[09:04] * alice sets mode: +o bob\n"s);
  test::write_file(dir / "aliases", "B\0OB bob\n"s);
  const std::string written =
      "--- Log opened Mon Mar 04 09:00:00 2019\n"
      "09:00 <bob> one\n"
      "09:01 <bob> two\n"
      "09:02 -!- -ChanServ- xy\n"
      "09:03 -!- alice [~a@h] has joined #ab\n"
      "09:04 -!- mode/#ab [+o bob] by alice\n";
  std::string aliased = written;
  aliased.replace(aliased.find("<bob> two"), 5, "<BOB>");
  const struct {
    const char* charset;
    const char* aliases;
    const std::string& log;
  } cases[] = {
      {"", "", written},
      {"UTF-8", "", written},
      {"", "aliases", aliased},
  };
  for (const auto& c : cases) {
    Options o;
    o.files = {dir / "chan.log"};
    o.output = dir / "out.log";
    o.tz = "UTC";
    o.charset = c.charset;
    if (*c.aliases != '\0') o.people.aliases = dir / c.aliases;
    EXPECT_EQ(run(o), 0);
    EXPECT_EQ(test::read_file(dir / "out.log"), c.log) << c.charset << " " << c.aliases;
  }
}

}  // namespace
}  // namespace loquax::import
