// The archive of loquax-import as a whole: one conversation rendered in
// several clients' layouts, cut into overlapping pieces, some gzipped,
// imported in random runs (one of them killed at a random moment, two of
// them at once) must write what one run of every piece writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "import/archive.h"
#include "import/clock.h"
#include "support/fixture.h"

namespace loquax::test {
namespace {

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < s.size(); at = end + 1) {
    end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    lines.push_back(s.substr(at, end - at));
  }
  return lines;
}

// "2019-03-05" for the date lines of irssi's layout, "" for other lines.
std::string irssi_date(const std::string& line) {
  static const std::regex date(R"(^--- (?:Day changed|Log opened) \w+ (\w+) +(\d+) (?:[\d:]+ )?(\d{4}))");
  std::smatch m;
  if (!std::regex_search(line, m, date)) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%s-%02d-%02d", m[3].str().c_str(), import::month_number(m[1].str()),
                std::stoi(m[2].str()));
  return text;
}

struct Piece {
  std::string name;
  std::string bytes;
};

class ArchiveCorpus : public ::testing::Test {
 protected:
  // Renders the conversation in each layout and cuts each rendering into
  // pieces that overlap their neighbours by up to 40 lines; pieces are named
  // by the date of their first line, which dates irssi's undated lines.
  void SetUp() override {
    std::mt19937 random(20240131);
    for (const char* layout : {"weechat", "irssi-seconds", "thelounge"}) {
      std::string path = dir / (std::string(layout) + ".whole");
      std::string cmd = std::string(LOQUAX_GENLOG) + " --size 120K --seed 7 --layout " + layout + " > '" + path + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      std::vector<std::string> lines = split_lines(read_file(path));
      if (!lines.empty() && lines.back().empty()) lines.pop_back();
      std::vector<std::string> dates(lines.size());
      std::string date = "2019-03-04";
      for (size_t i = 0; i < lines.size(); ++i) {
        if (std::string d = irssi_date(lines[i]); !d.empty()) date = d;
        dates[i] = date;
      }
      size_t pieces = 6, at = 0;
      for (size_t k = 0; k < pieces; ++k) {
        size_t end = k + 1 == pieces ? lines.size() : lines.size() * (k + 1) / pieces;
        size_t start = at > 40 ? at - random() % 40 : 0;
        Piece p;
        p.name = std::string(layout) + "-" + std::to_string(k) + "-" + dates[start] + ".log";
        for (size_t i = start; i < end; ++i) p.bytes += lines[i] + "\n";
        if (random() % 3 == 0) p.name += ".gz";
        pieces_.push_back(p);
        at = end;
      }
      wholes_.push_back(path);
    }
  }

  // Writes the pieces into dir as files, the .gz ones compressed.
  void write_pieces(const std::string& into) {
    for (const Piece& p : pieces_) {
      std::string path = into + "/" + p.name;
      if (p.name.ends_with(".gz")) {
        gzFile f = gzopen(path.c_str(), "wb");
        gzwrite(f, p.bytes.data(), static_cast<unsigned>(p.bytes.size()));
        gzclose(f);
      } else {
        write_file(path, p.bytes);
      }
    }
  }

  static Result import(const std::string& in, std::vector<std::string> args) {
    Start start;
    start.program = "loquax-import";
    return run_loquax(args, in, "", {}, start);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const Piece& p : pieces_) n.push_back(p.name);
    return n;
  }

  TempDir dir;
  std::vector<Piece> pieces_;
  std::vector<std::string> wholes_;
};

TEST_F(ArchiveCorpus, PiecesOfOneLogGiveTheWholeLog) {
  write_pieces(dir.path());
  std::vector<std::string> args = {"--archive", "one.db"};
  for (const Piece& p : pieces_) {
    if (p.name.starts_with("weechat-")) args.push_back(p.name);
  }
  Result pieces = import(dir.path(), args);
  Result whole = import(dir.path(), {wholes_[0]});
  ASSERT_EQ(pieces.status, 0) << pieces.err;
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_GT(whole.out.size(), 50000u);
  EXPECT_EQ(pieces.out, whole.out);
}

TEST_F(ArchiveCorpus, RandomRunsWriteWhatOneRunWrites) {
  write_pieces(dir.path());
  std::vector<std::string> all = {"--archive", "reference.db"};
  for (const std::string& n : names()) all.push_back(n);
  Result reference = import(dir.path(), all);
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_GT(reference.out.size(), 50000u);

  std::mt19937 random(4711);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string db = "trial" + std::to_string(trial) + ".db";
    std::vector<std::string> order = names();
    std::shuffle(order.begin(), order.end(), random);
    // Runs of one to four pieces.
    std::vector<std::vector<std::string>> runs;
    for (size_t at = 0; at < order.size();) {
      size_t n = std::min(order.size() - at, size_t{1} + random() % 4);
      std::vector<std::string> run = {"--archive", db};
      run.insert(run.end(), order.begin() + static_cast<long>(at), order.begin() + static_cast<long>(at + n));
      runs.push_back(run);
      at += n;
    }
    size_t killed = random() % runs.size(), together = random() % runs.size();
    for (size_t r = 0; r < runs.size(); ++r) {
      if (r == killed) {
        // Killed at a random moment: the archive stays as it was, and the
        // run done again adds its pieces.
        Start start;
        start.program = "loquax-import";
        Running run(runs[r], dir.path(), "", {}, start);
        ::usleep(static_cast<useconds_t>(random() % 40000));
        ::kill(run.pid(), SIGKILL);
        run.wait();
        Result after = import(dir.path(), {"--check", "--archive", db});
        EXPECT_TRUE(after.status == 0 || after.err.find("no archive") != std::string::npos) << after.err;
      }
      if (r == together && r + 1 < runs.size()) {
        Start start;
        start.program = "loquax-import";
        Running first(runs[r], dir.path(), "", {}, start);
        Running second(runs[r + 1], dir.path(), "", {}, start);
        Result a = first.wait(), b = second.wait();
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        ++r;
        continue;
      }
      Result done = import(dir.path(), runs[r]);
      ASSERT_EQ(done.status, 0) << done.err;
    }
    Result out = import(dir.path(), {"--archive", db});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(out.out == reference.out) << "the archive of trial " << trial << " writes another log";
    // Every piece again adds nothing.
    std::vector<std::string> again = {"--archive", db};
    for (const std::string& n : names()) again.push_back(n);
    Result twice = import(dir.path(), again);
    EXPECT_TRUE(twice.out == reference.out);
  }
}


// The archive written out on several threads, in pieces of a day or so, is
// byte for byte what one thread writes and what the plain import of the
// same log writes, with every option that shapes the log.
class ArchiveWriteOut : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = dir / "whole";
    std::string cmd = std::string(LOQUAX_GENLOG) + " --size 3M --seed 11 --utf8 --layout weechat > '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Every 23rd message relayed, in the shapes a relay writes.
    const char* shapes[] = {"<%s> ", "[irc] <%s> ", "%s: ", "[%s] "};
    std::string log;
    int n = 0;
    for (const std::string& line : split_lines(read_file(path))) {
      if (line.empty()) continue;
      size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
      std::string nick = line.substr(tab + 1, tab2 - tab - 1);
      if (tab2 != std::string::npos && !nick.empty() && std::isalpha(static_cast<unsigned char>(nick[0])) &&
          ++n % 23 == 0) {
        char prefix[128];
        std::snprintf(prefix, sizeof prefix, shapes[n / 23 % 4], nick.c_str());
        log += line.substr(0, tab) + "\trelay\t" + prefix + line.substr(tab2 + 1) + "\n";
      } else {
        log += line + "\n";
      }
    }
    write_file(dir / "chan.weechatlog", log);
    write_file(dir / "aliases", "nif nifr*\nnifa nif*\nkk krerko aicdrec b*\n");
    write_file(dir / "ignore", "w*\nThere\n");
  }

  Result import(std::vector<std::string> args, std::vector<std::string> env) {
    Start start;
    start.program = "loquax-import";
    start.env = std::move(env);
    start.env.push_back("TZ=UTC");
    return run_loquax(args, dir.path(), "", {}, start);
  }

  TempDir dir;
};

TEST_F(ArchiveWriteOut, ThreadsWriteWhatOneThreadAndThePlainImportWrite) {
  Result made = import({"--archive", "chan.db", "--export", "none", "chan.weechatlog"}, {});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<std::vector<std::string>> options = {
      {},
      {"--tz", "Europe/Paris", "--channel", "#other"},
      {"--charset", "ISO-8859-1"},
      {"--fold-suffixes"},
      {"--fold-case"},
      {"--aliases", "aliases"},
      {"--ignore", "ignore", "--ignore-events"},
      {"--bridge", "relay"},
      {"--bridge", "none"},  // else "relay" is found by its messages
      {"--tz", "Asia/Kolkata", "--charset", "UTF-8", "--aliases", "aliases", "--ignore-nick", "q*", "--bridge", "relay",
       "--fold-suffixes", "--fold-case"},
  };
  for (const auto& o : options) {
    std::string shown;
    for (const std::string& a : o) shown += a + " ";
    SCOPED_TRACE(shown);
    // The archive read the log in UTC.
    std::vector<std::string> archive = {"--archive", "chan.db"}, plain = {"--source-tz", "UTC", "chan.weechatlog"};
    archive.insert(archive.end(), o.begin(), o.end());
    plain.insert(plain.end(), o.begin(), o.end());
    Result one = import(archive, {"LOQUAX_THREADS=1"});
    Result many = import(archive, {"LOQUAX_THREADS=4", "LOQUAX_PIECE_SIZE=1"});
    Result direct = import(plain, {});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_GT(one.out.size(), 100000u);
    EXPECT_EQ(many.status, 0);
    EXPECT_TRUE(many.out == one.out) << "written on threads, another log";
    EXPECT_EQ(many.err, one.err);
    EXPECT_TRUE(direct.out == one.out) << "the plain import writes another log";
    EXPECT_EQ(direct.err, one.err);
  }
}

}  // namespace
}  // namespace loquax::test

namespace loquax::test {
namespace {

Result run_importer(const std::string& dir, const std::vector<std::string>& args,
                    const std::string& input = "/dev/null") {
  Start start;
  start.program = "loquax-import";
  start.env = {"TZ=UTC"};
  start.input = input;
  return run_loquax(args, dir, "", {}, start);
}

// An archive that an earlier version wrote (three sources, two of them
// overlapping, one undated, one grown: two parts of one day) is read as it
// was, and a run that adds to it makes it one of this version, its old
// blocks and its new ones written as one run of every file writes them.
// The layout of an archive: its ids and its schema, each statement with its
// spaces made one, sorted.
std::string layout_of(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> rows;
  auto each = [](void* out, int n, char** values, char**) {
    std::string row;
    for (int i = 0; i < n; ++i) row += std::string(values[i] != nullptr ? values[i] : "NULL") + "|";
    static_cast<std::vector<std::string>*>(out)->push_back(std::regex_replace(row, std::regex(R"(\s+)"), " "));
    return 0;
  };
  for (const char* sql : {"PRAGMA application_id", "PRAGMA user_version",
                          "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"}) {
    EXPECT_EQ(sqlite3_exec(db, sql, each, &rows, nullptr), SQLITE_OK) << sql;
  }
  sqlite3_close(db);
  std::string layout;
  for (const std::string& row : rows) layout += row + "\n";
  return layout;
}

// A file created now and one of version 1 taken through the steps since
// have one layout; a reading leaves the old one as it is.
TEST(ArchiveVersions, ACreatedFileHasTheLayoutOfAnUpgradedOne) {
  TempDir dir;
  const std::string old = dir / "v1.db", fresh = dir / "fresh.db";
  write_file(old, read_file(std::string(LOQUAX_CASES) + "/import_archive_version_1_is_read/v1.db"));
  const std::string before = layout_of(old);
  for (auto [path, write] : {std::pair{old, false}, std::pair{old, true}, std::pair{fresh, true}}) {
    import::Archive archive;
    std::string error;
    ASSERT_TRUE(archive.open(path, write, error)) << error;
    ASSERT_TRUE(archive.commit(error)) << error;
    if (!write) {
      EXPECT_EQ(layout_of(path), before);
    }
  }
  EXPECT_NE(layout_of(old), before);
  EXPECT_EQ(layout_of(old), layout_of(fresh));
  EXPECT_NE(layout_of(fresh).find("\n" + std::to_string(import::kArchiveVersion) + "|\n"), std::string::npos);
}

TEST(ArchiveVersions, OneIsReadAsItWasAndGrowsIntoTwo) {
  TempDir dir;
  const std::string fixture = std::string(LOQUAX_CASES) + "/import_archive_version_1_is_read/";
  for (const char* name : {"v1.db", "chan.weechatlog", "chan-2019-03-05.log", "undated.log"}) {
    write_file(dir / name, read_file(fixture + name));
  }
  // The log of times alone read on standard input, where no change of the
  // file dates it, as version 1 kept it; first, so written before the others.
  const std::vector<std::string> logs = {"-", "chan.weechatlog", "chan-2019-03-05.log"};
  auto fresh = [&](const std::string& db, std::vector<std::string> files) {
    files.insert(files.begin(), {"--archive", db});
    return run_importer(dir.path(), files, dir / "undated.log");
  };
  Result old = run_importer(dir.path(), {"--archive", "v1.db"});
  Result whole = fresh("fresh.db", logs);
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.out, whole.out);
  EXPECT_NE(run_importer(dir.path(), {"--check", "--archive", "v1.db"}).out.find("of version 1,"), std::string::npos);

  write_file(dir / "chan.weechatlog",
             read_file(dir / "chan.weechatlog") +
                 "2019-03-06 10:00:30\tbob\tthe day again\n2019-03-07 08:00:00\talice_\ta day of its own\n");
  write_file(dir / "chan-2019-03-07.log", "--- Log opened Thu Mar 07 07:59:00 2019\n08:00 <alice_> a day of its own\n");
  std::vector<std::string> grown = logs;
  grown.push_back("chan-2019-03-07.log");
  Result added = run_importer(dir.path(), {"--archive", "v1.db", "chan.weechatlog", "chan-2019-03-07.log"});
  Result again = fresh("fresh2.db", grown);
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("the day again"), std::string::npos);
  EXPECT_EQ(added.out, again.out);
  Result check = run_importer(dir.path(), {"--check", "--archive", "v1.db"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("of version " + std::to_string(import::kArchiveVersion) + ","), std::string::npos)
      << check.out;
}

// Joins and nick changes that an archive kept with the whole line as their
// text (the terminal client's layout, as it was read before) have none:
// JSON Lines writes none, and they merge with another client's.
TEST(ArchiveVersions, JoinsAndNickChangesKeptWithATextHaveNone) {
  TempDir dir;
  write_file(dir / "v1.db", read_file(std::string(LOQUAX_CASES) + "/import_archive_version_1_is_read/v1.db"));
  Result json = run_importer(dir.path(), {"--export", "jsonl", "--archive", "v1.db"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"kind\":\"join\",\"nick\":\"alice\",\"channel\":\"#chan\",\"host\":\"~a@b.example\","
                          "\"text\":\"\","),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find("has joined"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("known as"), std::string::npos) << json.out;
  // The old source's join, seen by another client in the same minute.
  write_file(dir / "more.weechatlog", "2019-03-05 00:00:20\t-->\talice (~a@b.example) has joined #chan\n");
  Result merged = run_importer(dir.path(), {"--archive", "v1.db", "more.weechatlog"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string join = "alice [~a@b.example] has joined #chan\n";
  size_t first = merged.out.find(join);
  ASSERT_NE(first, std::string::npos) << merged.out;
  EXPECT_EQ(merged.out.find(join, first + 1), std::string::npos) << merged.out;
}

}  // namespace
}  // namespace loquax::test

namespace loquax::test {
namespace {

// A log whose clock steps back over midnight: its block is out of the
// order of days, and the line of the day before stays under the latest
// day, as the plain import writes it, on one thread as in pieces.
TEST(ArchiveDays, AClockThatStepsBackOverMidnight) {
  TempDir dir;
  write_file(dir / "chan.weechatlog",
             "2019-03-04 23:59:00\talice\tlate\n2019-03-05 00:01:00\tbob\tearly\n"
             "2019-03-04 23:58:30\talice\tthe clock stepped back\n2019-03-05 00:02:00\tbob\tlater\n");
  for (std::string pieces : {"LOQUAX_THREADS=1", "LOQUAX_PIECE_SIZE=1"}) {
    Start start;
    start.program = "loquax-import";
    start.env = {"TZ=UTC", pieces};
    Result r = run_loquax({"--archive", pieces + ".db", "chan.weechatlog"}, dir.path(), "", {}, start);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "--- Log opened Mon Mar 04 23:59:00 2019\n"
              "23:59 <alice> late\n--- Day changed Tue Mar 05 2019\n00:01 <bob> early\n"
              "23:58 <alice> the clock stepped back\n00:02 <bob> later\n");
  }
}

}  // namespace
}  // namespace loquax::test

namespace loquax::test {
namespace {

// A log that grows by a few lines a run, as from cron: its small last
// block is written again with the new lines, so the archive keeps one
// block and writes what one run of the whole log writes.
TEST(ArchiveGrowth, AFewLinesARunKeepOneBlock) {
  TempDir dir;
  std::string log;
  for (int day = 4; day <= 9; ++day) {
    for (int line = 0; line < 3; ++line) {
      char text[96];
      std::snprintf(text, sizeof text, "2019-03-%02d 1%d:00:00\talice\tline %d of day %d\n", day, line, line, day);
      log += text;
    }
    write_file(dir / "chan.weechatlog", log);
    Result r = run_importer(dir.path(), {"--archive", "chan.db", "--export", "none", "chan.weechatlog"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Result check = run_importer(dir.path(), {"--check", "--archive", "chan.db"});
  EXPECT_NE(check.out.find("18 events in 1 blocks"), std::string::npos) << check.out;
  Result grown = run_importer(dir.path(), {"--archive", "chan.db"});
  Result whole = run_importer(dir.path(), {"--archive", "whole.db", "chan.weechatlog"});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_EQ(grown.out, whole.out);
}

}  // namespace
}  // namespace loquax::test

namespace loquax::test {
namespace {

// Two first runs on one name: each builds its archive under a name of its
// own, the first to commit takes the name and the second, refused, leaves
// it as it is and nothing of its own.
TEST(NewArchive, TakesItsNameOnlyWhenCommittedAndNeverOverAnother) {
  TempDir dir;
  const std::string path = dir / "chan.db";
  import::Archive first, second;
  std::string error;
  ASSERT_TRUE(first.open(path, true, error)) << error;
  ASSERT_TRUE(second.open(path, true, error)) << error;
  EXPECT_FALSE(file_exists(path));
  ASSERT_TRUE(first.commit(error)) << error;
  const std::string committed = read_file(path);
  EXPECT_FALSE(second.commit(error));
  EXPECT_EQ(error,
            "cannot create the archive \"" + path + "\": another run created it meanwhile; run again to add to it");
  EXPECT_EQ(read_file(path), committed);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.path() != path;
  EXPECT_EQ(files, 0u) << "a new file left behind";
}

}  // namespace
}  // namespace loquax::test

namespace loquax::test {
namespace {

// A bouncer's day files of channels that saw nothing but its own reconnect
// hold the same lines, and a third begins as they do: each channel's
// events all the same, as the plain import writes them, also under
// --channel, which names them alike only when they are written.
TEST(ArchiveChannels, TheSameLinesInThreeChannelsAreThreeChannelsEvents) {
  TempDir dir;
  const std::string reconnect =
      "[03:00:00] *** Quits: me (~me@host.example) (Ping timeout)\n"
      "[03:00:00] *** Joins: me (~me@host.example)\n";
  for (const char* channel : {"#a", "#b", "#c"}) {
    std::filesystem::create_directory(dir / channel);
    write_file(dir / channel + "/2019-03-04.log",
               reconnect + (std::string(channel) == "#c" ? "[03:05:00] <me> only #c hears this\n" : ""));
  }
  auto sorted = [](const std::string& log) {
    std::vector<std::string> lines = split_lines(log);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (std::vector<std::string> option : {std::vector<std::string>{}, {"--channel", "#all"}}) {
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), option.begin(), option.end());
      return run_importer(dir.path(), args);
    };
    const std::string db = option.empty() ? "plain.db" : "option.db";
    ASSERT_EQ(with({"--archive", db, "--export", "none", "#a/2019-03-04.log", "#b/2019-03-04.log"}).status, 0);
    Result archived = with({"--archive", db, "#c/2019-03-04.log"});
    Result plain = with({"#a/2019-03-04.log", "#b/2019-03-04.log", "#c/2019-03-04.log"});
    ASSERT_EQ(archived.status, 0) << archived.err;
    EXPECT_EQ(sorted(archived.out), sorted(plain.out)) << archived.out;
    EXPECT_EQ(split_lines(plain.out).size(), 8u) << plain.out;  // the log opened, seven events
  }
}

}  // namespace
}  // namespace loquax::test

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LOQUAX_TEST_SANITIZER 1
#endif
#endif

namespace loquax::test {
namespace {

// Memory refused anywhere in a run of the archive, on the reading thread or
// on a thread of its pools (the threads themselves among it), ends the run
// with one line and status 1, the archive as it was: at every limit below
// the one the run needs, stepped up from the least the program starts in.
TEST(ArchiveMemory, RefusedMemoryLeavesTheArchiveAsItWas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(LOQUAX_TEST_SANITIZER)
  GTEST_SKIP() << "the checkers need more address space than any limit here";
#endif
  if (std::getenv("LOQUAX_RUN_UNDER") != nullptr) GTEST_SKIP() << "the limit would hold the checker";
  TempDir dir;
  std::string cmd =
      std::string(LOQUAX_GENLOG) + " --size 3M --seed 5 --layout weechat > '" + (dir / "chan.weechatlog") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> lines = split_lines(read_file(dir / "chan.weechatlog"));
  std::string half;
  for (size_t i = 0; i < lines.size() / 3; ++i) half += lines[i] + "\n";
  write_file(dir / "start.weechatlog", half);
  Start start;
  start.program = "loquax-import";
  start.env = {"TZ=UTC", "LOQUAX_THREADS=4", "LOQUAX_PIECE_SIZE=65536"};
  Result made =
      run_loquax({"--archive", "before.db", "--export", "none", "start.weechatlog"}, dir.path(), "", {}, start);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = read_file(dir / "before.db");
  // The least that the program starts in: the libraries it maps take most.
  uint64_t least = 8 << 20;
  for (;; least += 4 << 20) {
    ASSERT_LT(least, uint64_t{1} << 30) << "the program never started";
    if (run_loquax({"--version"}, dir.path(), "", {.address_space = least}, start).status == 0) break;
  }
  int refused = 0;
  for (uint64_t limit = least;; limit += 2 << 20) {
    ASSERT_LT(limit, uint64_t{1} << 30) << "the run never succeeded";
    write_file(dir / "chan.db", before);
    Result r = run_loquax({"--archive", "chan.db", "chan.weechatlog"}, dir.path(), "", {.address_space = limit}, start);
    if (r.status == 0) break;
    ++refused;
    SCOPED_TRACE(std::to_string(limit >> 20) + " MiB");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.rfind("loquax-import: ", 0) == 0 && r.err.find('\n') == r.err.size() - 1) << r.err;
    EXPECT_TRUE(read_file(dir / "chan.db") == before) << "the archive changed: " << r.err;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace loquax::test
