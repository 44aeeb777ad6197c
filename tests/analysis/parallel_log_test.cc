// A log read in pieces on several threads must leave the store, write the
// console output and draw the random picks of reading it in order, wherever
// the pieces are cut.
#include "analysis/parallel_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/line_parser.h"
#include "analysis/parse_log.h"
#include "store/fatal.h"
#include "store/line_reader.h"
#include "store/piece_notes.h"
#include "support/fixture.h"

namespace loquax {
namespace {

// Everything reading a log adds to a store, but its random picks: the
// counts of the period whole, and the rest one line a figure, so that a
// difference names itself.
struct Figures {
  PeriodCounts counts;
  std::vector<std::string> lines;
};

Figures figures(Store& s) {
  Figures f{s.counts(), {}};
  std::vector<std::string>& out = f.lines;
  auto add = [&out](std::string line) { out.push_back(std::move(line)); };
  for (int32_t id : s.users.by_nick()) {
    const user& u = s.users[id];
    std::ostringstream f;
    f << "user " << u.nick.view() << ": " << u.lines << " " << u.words << " " << u.letters << " |";
    for (int32_t p : u.periods) f << " " << p;
    f << " |";
    for (int32_t c : u.counts) f << " " << c;
    f << " | seen " << stamp_piece(u.seen) << " " << stamp_day(u.seen) << " first " << stamp_piece(u.first) << " "
      << stamp_day(u.first);
    if (u.lines == 1) f << " | " << u.quote.view();  // the one line is the quote
    add(f.str());
  }
  std::vector<std::string> words;
  for (const counted_word& w : s.words.words(1)) words.push_back(s.words.text(w) + " " + std::to_string(w.nb));
  std::sort(words.begin(), words.end());
  for (auto& w : words) add("word " + w);
  for (int k = 0; k < kLastDays; ++k) {
    std::ostringstream d;
    d << "day " << k << ": " << s.lastdays[k].total;
    for (int32_t p : s.lastdays[k].periods) d << " " << p;
    add(d.str());
  }
  // At most five are kept in order.
  for (int i = 0; i < std::min(s.nbtopics, kSamples); ++i) {
    if (s.nbtopics <= kSamples) add("topic " + std::string(s.topics[i].nick.view()) + " " + std::string(s.topics[i].text.view()));
  }
  for (int i = 0; i < std::min(s.nburls, kSamples); ++i) {
    if (s.nburls <= kSamples) add("url " + std::string(s.urls[i].nick.view()) + " " + std::string(s.urls[i].url.view()));
  }
  return f;
}

// The first line where two sets of figures differ, or "".
std::string first_difference(const Figures& in_order, const Figures& in_pieces) {
  if (!(in_order.counts == in_pieces.counts)) return "the counts of the period differ";
  const std::vector<std::string>&a = in_order.lines, &b = in_pieces.lines;
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) return "in order: " + x + "\nin pieces: " + y;
  }
  return "";
}

// Standard output and error written to files while it lives, or both to
// one file, where the order in which they were written shows.
class Console {
 public:
  explicit Console(bool together = false) {
    std::fflush(stdout);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    std::freopen((dir_ / "out").c_str(), "w", stdout);
    if (together) {
      ::dup2(1, 2);
    } else {
      std::freopen((dir_ / "err").c_str(), "w", stderr);
    }
    together_ = together;
  }
  ~Console() { restore(); }
  // What was written (all of it first, when together), the files closed.
  std::pair<std::string, std::string> take() {
    restore();
    return {test::read_file(dir_ / "out"), together_ ? "" : test::read_file(dir_ / "err")};
  }

 private:
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }
  test::TempDir dir_;
  int saved_out_ = -1, saved_err_ = -1;
  bool together_ = false;
};

std::unique_ptr<Store> fresh_store(Debug debug, uint64_t seed = 1) {
  auto s = std::make_unique<Store>();
  s->debug = debug;
  s->rng.seed(seed);
  return s;
}

PieceOptions cut_at(std::vector<uint64_t> splits, int threads) {
  PieceOptions o;
  o.threads = threads;
  o.min_size = 0;
  o.splits = std::move(splits);
  return o;
}

std::vector<uint64_t> every_byte(size_t size) {
  std::vector<uint64_t> at;
  for (uint64_t i = 1; i < size; ++i) at.push_back(i);
  return at;
}

struct Reading {
  Figures figures;
  std::string out, err, both;  // both: the two streams as one file holds them
};

// What read leaves in a fresh store and writes to the console; twice, for
// the console as two files and as one.
Reading reading(const std::function<void(Store&)>& read, Debug debug = kDebugNormal, uint64_t seed = 1) {
  Reading r;
  for (bool together : {false, true}) {
    auto s = fresh_store(debug, seed);
    Console console(together);
    read(*s);
    auto [out, err] = console.take();
    if (together) {
      r.both = out;
    } else {
      r.figures = figures(*s), r.out = out, r.err = err;
    }
  }
  return r;
}

// Logs read one after the other into one store, as `input` lines read them
// (the second goes on from the first's line count).
Reading read_logs(const std::vector<std::string>& paths, const PieceOptions& options, Debug debug = kDebugNormal,
                  uint64_t seed = 1, void (*set)(Store&) = nullptr) {
  return reading(
      [&](Store& s) {
        if (set != nullptr) set(s);
        for (const auto& path : paths) parse_log(s, path, options);
      },
      debug, seed);
}

void expect_same(const Reading& in_order, const Reading& in_pieces, const std::string& what) {
  EXPECT_EQ(first_difference(in_order.figures, in_pieces.figures), "") << what;
  EXPECT_EQ(in_order.out, in_pieces.out) << what;
  EXPECT_EQ(in_order.err, in_pieces.err) << what;
  EXPECT_EQ(in_order.both, in_pieces.both) << what;
}

std::string message(const std::string& nick, const std::string& text, int hour = 12) {
  char time[16];  // room for any int, as the compiler checks
  std::snprintf(time, sizeof time, "%02d:%02d ", hour % 24, hour % 60);
  return std::string(time) + "<" + nick + "> " + text + "\n";
}

// A log with every awkward thing a cut may meet: runs of one person across
// many lines, day changes, over-long lines, carriage returns before line
// feeds and alone, zero bytes, lines too short, nicks too long, many topics
// and URLs, and a last line without a line feed.
std::string awkward_log() {
  std::string log;
  for (int i = 0; i < 7; ++i) log += message("alice", "monologue line " + std::to_string(i) + " :)", 9);
  log += "--- Day changed Mon Dec 21 2026\n";
  log += message("bob", "after the day change?", 23);
  log += message("bob", "second and " + std::string(2500, 'x'), 23);  // skipped in pieces, its rest a line
  log += message("carol", std::string(1997 - 14, 'y'), 1);            // 1997 bytes: accepted
  log += message("carol", std::string(1998 - 14, 'z'), 1);            // 1998: too long, no rest
  std::string crlf = message("carol", "crlf line!", 2);
  crlf.pop_back();
  log += crlf;
  log += "\r\n";
  log += "12:00 <dave> a bare\rcarriage return\n";
  log += std::string("12:01 <dave> zero\0byte inside\n", 30);
  log += "short\n\n";
  log += std::string("\0\n", 2);
  log += "12:02 <" + std::string(51, 'n') + "> nick too long\n";
  log += "12:02 -!- " + std::string(51, 'm') + " has joined\n";
  for (int i = 0; i < 12; ++i) {
    log += "13:00 -!- op" + std::to_string(i % 3) + " changed the topic of #c to: topic " + std::to_string(i) + "\n";
    log += message("erin", "http://example.org/" + std::to_string(i) + " look", 14);
  }
  for (int i = 0; i < 6; ++i) log += message("alice", "five in a row " + std::to_string(i), 15);
  log += "--- Day changed Tue Dec 22 2026\n--- Day changed Wed Dec 23 2026\n";
  for (int i = 0; i < 3; ++i) log += message("alice", "still alice " + std::to_string(i), 16);
  log += "--- Log opened Sat Dec 19 16:00:00 2026\n";  // a date back: the latest stays
  log += message("bob", "under an earlier date", 16);
  log += "16:00 -!- frank was kicked from #c by alice [bye]\n";
  log += "16:01 -!- mode/#c [+o bob] by alice\n";
  log += "16:02 -!- bob is now known as bobby\n";
  log += "16:03  * frank waves back\n";
  log += std::string(1999, 'w') + "\r\n";  // 1999 bytes and a CR LF
  log += std::string(3998, 'v') + "\n";
  log += "17:00 <gina> the last line has no line feed";
  return log;
}

TEST(ParallelLog, EveryCutOfAnAwkwardLogGivesTheSameStoreAndConsole) {
  test::TempDir dir;
  std::string path = dir / "chan.log";
  std::string log = awkward_log();
  test::write_file(path, log);
  Reading in_order = read_logs({path}, PieceOptions{});
  ASSERT_NE(in_order.err, "");  // the log holds diagnostics
  for (int threads : {1, 2, 3, 7}) {
    expect_same(in_order, read_logs({path}, cut_at(every_byte(log.size()), threads)),
                "cut after every line, " + std::to_string(threads) + " threads");
  }
  // Read again, its dates come after those it ends with.
  expect_same(read_logs({path, path}, PieceOptions{}), read_logs({path, path}, cut_at(every_byte(log.size()), 3)),
              "read twice, cut after every line");
  // Pieces of many lines, cut at every place of a window; the threads hand
  // their users on after every line or few, within runs.
  for (uint64_t at = 1; at + 3000 < log.size(); at += 97) {
    PieceOptions o = cut_at({at, at + 1000, at + 3000}, 3);
    o.hand_on_users = static_cast<int32_t>(1 + at % 3);
    expect_same(in_order, read_logs({path}, o), "cut at " + std::to_string(at));
  }
  // Up to five topics and URLs are kept in order, the first five of a second
  // log too.
  std::string few;
  for (int i = 0; i < 4; ++i) {
    few += "13:00 -!- op" + std::to_string(i) + " changed the topic of #c to: topic " + std::to_string(i) + "\n";
    few += message("erin", "http://example.org/" + std::to_string(i));
  }
  test::write_file(dir / "few.log", few);
  in_order = read_logs({dir / "few.log", dir / "few.log"}, PieceOptions{});
  expect_same(in_order, read_logs({dir / "few.log", dir / "few.log"}, cut_at(every_byte(few.size()), 3)), "few");
}

// A log that its client appends to while loquax reads it (a cron run in
// the middle of a chat): its size is taken, then it grows, its last line
// perhaps finished only now. The pieces cover the size taken, the last one
// reads on to the end of the file as the reading in order does.
TEST(ParallelLog, ALogThatGrowsWhileItIsReadInPiecesIsReadToItsEnd) {
  test::TempDir dir;
  std::string path = dir / "chan.log";
  std::string log = awkward_log();
  auto read = [&](uint64_t measured) {
    return reading([&](Store& s) {
      test::write_file(path, log.substr(0, measured));
      int fd = open_for_reading(path);
      PieceOptions o = cut_at({log.size() / 5, log.size() * 2 / 5, log.size() * 4 / 5}, 3);
      uint64_t size = measured == 0 ? 0 : size_in_pieces(s, fd, o);
      {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << log.substr(measured);
      }
      if (size == 0 || !parse_in_pieces(s, fd, size, o)) {
        EXPECT_EQ(measured, 0u) << "not read in pieces";
        LineReader reader;
        EXPECT_TRUE(reader.open(path));
        RunTracker run;
        read_lines(s, reader, run);
      }
      ::close(fd);
    });
  };
  Reading in_order = read(0);
  size_t long_line = log.find(std::string(3998, 'v'));
  for (uint64_t from : {log.size() * 3 / 5, long_line + 1990, log.size() - 30}) {
    for (uint64_t measured = from; measured < from + 30 && measured < log.size(); ++measured) {
      expect_same(in_order, read(measured), "grown from " + std::to_string(measured) + " bytes");
    }
  }
}

TEST(ParallelLog, GeneratedLogsGiveTheSameStoreAndConsole) {
  test::TempDir dir;
  struct Generated {
    std::string args;
    int32_t quarter, top_words;
    Ranking ranking;
    PageCharset charset = kCharsetLanguage;
    Links links = kLinksHttp;
  } logs[] = {{"--seed 5 --size 900K", 0, 1, kRankLines},
              {"--seed 6 --size 700K --nicks 5000 --even", 1, 0, kRankWords},
              // UTF-8 text and Latin-1 lines on a UTF-8 page, links anywhere
              {"--seed 7 --size 800K --utf8", 0, 1, kRankLetters, kCharsetUtf8, kLinksAnywhere}};
  for (const Generated& g : logs) {
    std::string path = dir / "gen.log", second = dir / "gen2.log";
    ASSERT_EQ(std::system((std::string(LOQUAX_GENLOG) + " " + g.args + " > '" + path + "'").c_str()), 0);
    ASSERT_EQ(std::system((std::string(LOQUAX_GENLOG) + " --seed 9 --size 200K > '" + second + "'").c_str()), 0);
    static const Generated* settings;
    settings = &g;
    auto read = [&](const PieceOptions& o) {
      return read_logs({path, second}, o, kDebugNormal, 1, [](Store& s) {
        s.quarter = settings->quarter, s.top_words = settings->top_words, s.ranking = settings->ranking;
        s.charset = settings->charset, s.links = settings->links;
      });
    };
    Reading in_order = read(PieceOptions{});
    ASSERT_NE(in_order.out.find("."), std::string::npos) << g.args;  // progress dots
    std::string bytes = test::read_file(path);
    uint64_t size = bytes.size();
    // Right after the 10000th line, where a progress dot falls.
    size_t ten_thousand = 0;
    for (int i = 0; i < 10000; ++i) ten_thousand = bytes.find('\n', ten_thousand) + 1;
    for (int threads : {2, 3, 7}) {
      std::vector<uint64_t> at;
      for (uint64_t p = 4093; p < size; p += size / (5 * threads) + 4093) at.push_back(p);
      at.push_back(ten_thousand);
      std::sort(at.begin(), at.end());
      expect_same(in_order, read(cut_at(at, threads)), g.args + ", " + std::to_string(threads) + " threads");
    }
    PieceOptions small;
    small.threads = 4;
    small.min_size = small.piece_size = 64 << 10;
    expect_same(in_order, read(small), g.args + ", pieces of 64K");
  }
}

// Many nicks speaking with even chances: each thread hands its users on
// many times within a piece (its run going on across the handing), the
// shards of nicks fill from several threads at once, and the store takes
// them on threads of its own. The store is still that of the reading in
// order, with the photos given before the log (to nicks that speak and to
// one that never does) on the users they were given to.
TEST(ParallelLog, ManyNicksAcrossShardsGiveTheStoreOfTheReadingInOrder) {
  test::TempDir dir;
  std::string path = dir / "chan.log";
  ASSERT_EQ(std::system((std::string(LOQUAX_GENLOG) + " --seed 8 --size 3M --nicks 50000 --even > '" + path + "'").c_str()),
            0);
  std::string bytes = test::read_file(path);
  static std::vector<std::string> pictured;
  pictured = {"nobody-speaks"};
  for (size_t at = bytes.find("> "), k = 0; at != std::string::npos && pictured.size() < 50; at = bytes.find("> ", at + 1), ++k) {
    size_t open = bytes.rfind('<', at);
    if (k % 97 == 0 && open != std::string::npos && at - open > 2) pictured.push_back(bytes.substr(open + 2, at - open - 2));
  }
  auto set_photos = [](Store& s) {
    for (const std::string& nick : pictured) s.users[s.users.dichotomic(nick, false)].photo = nick + ".png";
  };
  auto read = [&](const PieceOptions& o) {
    Reading r = read_logs({path}, o, kDebugNormal, 1, set_photos);
    auto s = fresh_store(kDebugNone);
    set_photos(*s);
    parse_log(*s, path, o);
    for (int32_t id : s->users.by_nick()) {
      if (!s->users[id].photo.empty()) r.figures.lines.push_back("photo " + s->users[id].photo);
    }
    return r;
  };
  Reading in_order = read(PieceOptions{});
  ASSERT_GT(std::count_if(in_order.figures.lines.begin(), in_order.figures.lines.end(),
                          [](const std::string& f) { return f.rfind("user ", 0) == 0; }),
            20000);
  for (int threads : {2, 3, 7}) {
    expect_same(in_order, read(cut_at({bytes.size() / 5, bytes.size() / 3, bytes.size() / 2, bytes.size() * 4 / 5}, threads)),
                std::to_string(threads) + " threads");
  }
}

// A piece holds only so many diagnostics; past them the rest of it is read
// in order, where they can be written at once.
TEST(ParallelLog, APieceFullOfDiagnosticsIsReadOnInOrder) {
  test::TempDir dir;
  std::string path = dir / "chan.log";
  std::string log;
  for (int i = 0; i < 3 * static_cast<int>(PieceNotes::kMaxIssues); ++i) {
    log += message(i % 7 < 5 ? "alice" : "bob", "line " + std::to_string(i), i % 24);
    log += i % 3 == 0 ? "x\n" : "x\nyy\n";
  }
  test::write_file(path, log);
  Reading in_order = read_logs({path}, PieceOptions{});
  for (int threads : {1, 3}) {
    expect_same(in_order, read_logs({path}, cut_at({log.size() / 3, log.size() / 2}, threads)),
                std::to_string(threads) + " threads");
  }
  Reading quiet = read_logs({path}, PieceOptions{}, kDebugNone);
  expect_same(quiet, read_logs({path}, cut_at({log.size() / 3}, 2), kDebugNone), "quiet");
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST(ParallelLog, SmallFilesPipesAndVerboseRunsAreReadInOrder) {
  test::TempDir dir;
  std::string path = dir / "chan.log";
  std::string log = message("alice", "hi") + message("bob", "yo");
  test::write_file(path, log);
  Store s;
  PieceOptions o;
  o.threads = 4;
  o.piece_size = 8;
  o.min_size = 1000;
  int fd = open_for_reading(path);
  EXPECT_EQ(size_in_pieces(s, fd, o), 0u);  // too small
  o.min_size = 0;
  s.debug = kDebugVerbose;
  EXPECT_EQ(size_in_pieces(s, fd, o), 0u);  // the growth messages are written in order only
  s.debug = kDebugNormal;
  ASSERT_EQ(size_in_pieces(s, fd, o), log.size());
  o.threads = 1;
  EXPECT_EQ(size_in_pieces(s, fd, o), 0u);  // one thread, and no splits asked for
  o.threads = 4;
  Console console;
  EXPECT_TRUE(parse_in_pieces(s, fd, log.size(), o));
  console.take();
  ::close(fd);
  EXPECT_EQ(s.totallines, 2);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_EQ(size_in_pieces(s, pipe_ends[0], o), 0u);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST(ParallelLog, TheEnvironmentSetsThreadsAndPieces) {
  ::setenv("LOQUAX_THREADS", "3", 1);
  ::setenv("LOQUAX_PIECE_SIZE", "4096", 1);
  PieceOptions o = pieces_from_environment();
  EXPECT_EQ(o.threads, 3);
  EXPECT_EQ(o.piece_size, 4096u);
  EXPECT_EQ(o.min_size, 4096u);
  for (const char* odd : {"0", "-2", "two", "", "3x", "99999999999999999999"}) {
    ::setenv("LOQUAX_THREADS", odd, 1);
    int threads = pieces_from_environment().threads;
    EXPECT_TRUE(threads >= 1 && threads <= kMaxThreads) << odd;
  }
  ::unsetenv("LOQUAX_THREADS");
  ::unsetenv("LOQUAX_PIECE_SIZE");
  EXPECT_EQ(pieces_from_environment().min_size, PieceOptions{}.min_size);
}

// How often each of a few values comes out of many runs.
using Tally = std::map<std::string, int>;

// Whether counts fit the expected chances, by Pearson's test with a bound
// that a right answer passes but for one run in a million or so.
void expect_chances(const Tally& seen, const std::map<std::string, double>& chance, int runs, const std::string& what) {
  double x2 = 0;
  for (const auto& [value, p] : chance) {
    double expected = p * runs;
    auto it = seen.find(value);
    double got = it == seen.end() ? 0 : it->second;
    x2 += (got - expected) * (got - expected) / expected;
  }
  for (const auto& [value, n] : seen) EXPECT_TRUE(chance.count(value) != 0) << what << ": unexpected " << value;
  // Chi-square bound at p = 1e-6: about k + 7 sqrt(2k) for k degrees of freedom.
  double k = static_cast<double>(chance.size()) - 1;
  EXPECT_LT(x2, k + 7 * std::sqrt(2 * k) + 10) << what;
}

// The five-slot scheme's chance that slot s ends with sample i (1-based) of n.
std::map<std::string, double> five_slot_chances(int n) {
  std::map<std::string, double> chance;
  for (int slot = 0; slot < kSamples; ++slot) {
    for (int i = 1; i <= n; ++i) {
      double written = i <= kSamples ? (i - 1 == slot ? 1.0 : 0.0) : 1.0 / (i / kSamples) / kSamples;
      double stays = 1;
      for (int later = std::max(i + 1, kSamples + 1); later <= n; ++later) stays *= 1 - 1.0 / (later / kSamples) / kSamples;
      if (written * stays > 0) chance["slot " + std::to_string(slot) + ": " + std::to_string(i)] = written * stays;
    }
  }
  return chance;
}

// The prefetch hints of a big user table change nothing: read in order and
// in pieces (a thread's own table big enough for them, and the merge into
// the store), the store with them is the store without; in order, quotes
// included (in pieces, they depend on which thread took which piece).
TEST(ParallelLog, HintsOfABigUserTableChangeNothing) {
  test::TempDir dir;
  std::string path = dir / "chan.log";
  ASSERT_EQ(std::system((std::string(LOQUAX_GENLOG) + " --seed 3 --size 3M --nicks 60000 --even > '" + path + "'").c_str()),
            0);
  uint64_t size = test::read_file(path).size();
  auto read = [&](bool hints, const PieceOptions& o, bool quotes) {
    auto s = fresh_store(kDebugNone, 7);
    s->hints = hints;
    parse_log(*s, path, o);
    EXPECT_TRUE(s->users.worth_hints());  // the table is big enough for them
    Figures out = figures(*s);
    if (!quotes) return out;
    for (int32_t id : s->users.by_nick()) out.lines.push_back("quote " + std::string(s->users[id].quote.view()));
    return out;
  };
  const struct {
    const char* what;
    PieceOptions options;
  } readings[] = {
      {"in order", PieceOptions{}},
      {"a big piece and a small one", cut_at({size * 9 / 10}, 2)},
      {"four pieces on three threads", cut_at({size / 4, size / 2, size * 3 / 4}, 3)},
  };
  for (const auto& r : readings) {
    bool quotes = r.options.splits.empty();
    EXPECT_EQ(first_difference(read(false, r.options, quotes), read(true, r.options, quotes)), "") << r.what;
  }
}

// Quotes: a user with one line read before and two in pieces shows each a
// third of the time. Topics and URLs: fourteen of each, read in pieces,
// land in the slots with the chances of the five-slot scheme.
TEST(ParallelLog, RandomPicksKeepTheirChances) {
  test::TempDir dir;
  std::string path = dir / "chan.log", before = dir / "before.log";
  test::write_file(before, message("tri", "line 0"));
  std::string log;
  std::vector<uint64_t> cuts;
  for (int i = 1; i <= 14; ++i) {
    if (i <= 2) log += message("tri", "line " + std::to_string(i));
    log += "13:00 -!- op changed the topic of #c to: " + std::to_string(i) + "\n";
    log += message("web", "http://x/" + std::to_string(i));
    cuts.push_back(log.size());
  }
  test::write_file(path, log);
  const int kRuns = 3000;
  Tally quotes, topics, urls;
  for (int run = 0; run < kRuns; ++run) {
    auto s = fresh_store(kDebugNone, 1000 + run);
    parse_log(*s, before, PieceOptions{});
    parse_log(*s, path, cut_at(cuts, 3));
    for (int32_t id = 0; id < s->users.nbusers(); ++id) {
      if (s->users[id].nick == "tri") ++quotes[std::string(s->users[id].quote.view())];
    }
    for (int slot = 0; slot < kSamples; ++slot) {
      ++topics["slot " + std::to_string(slot) + ": " + std::string(s->topics[slot].text.view())];
      std::string u(s->urls[slot].url.view());
      ++urls["slot " + std::to_string(slot) + ": " + u.substr(u.rfind('/') + 1)];
    }
  }
  expect_chances(quotes, {{"line 0", 1 / 3.0}, {"line 1", 1 / 3.0}, {"line 2", 1 / 3.0}}, kRuns, "quotes");
  expect_chances(topics, five_slot_chances(14), kRuns, "topics");
  expect_chances(urls, five_slot_chances(14), kRuns, "URLs");
  // The same tallies read in order, as a check of the expected chances.
  Tally in_order;
  for (int run = 0; run < kRuns; ++run) {
    auto s = fresh_store(kDebugNone, 1000 + run);
    parse_log(*s, path, PieceOptions{});
    for (int slot = 0; slot < kSamples; ++slot) {
      ++in_order["slot " + std::to_string(slot) + ": " + std::string(s->topics[slot].text.view())];
    }
  }
  expect_chances(in_order, five_slot_chances(14), kRuns, "topics read in order");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LOQUAX_TEST_SANITIZER 1
#endif
#endif

// Memory that cannot be had, wherever the reading in pieces meets it (the
// threads' stacks and tables, the merge), ends the run with its message or
// sends it on in order, never a crash.
TEST(ParallelLog, MemoryThatCannotBeHadIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(LOQUAX_TEST_SANITIZER)
  GTEST_SKIP() << "the checkers need more address space than any limit here";
#endif
  if (std::getenv("LOQUAX_RUN_UNDER") != nullptr) GTEST_SKIP() << "the limit would hold the checker";
  test::TempDir dir;
  ASSERT_EQ(std::system((std::string(LOQUAX_GENLOG) + " --seed 4 --size 3M --nicks 60000 --even > '" +
                         (dir / "chan.log") + "'").c_str()), 0);
  test::write_file(dir / "conf", "debug : none\ninput : chan.log\noutput : page.html\n");
  const std::set<std::string> messages = {"unable to malloc memory\n", "too many users : unable to realloc memory\n",
                                          "findwords(): malloc failure\n"};
  test::Start start;
  start.env = {"LOQUAX_THREADS=4", "LOQUAX_PIECE_SIZE=65536"};
  int refused = 0;
  for (uint64_t limit = 8 << 20;; limit += 1 << 20) {
    ASSERT_LT(limit, uint64_t{1} << 30) << "the run never succeeded";
    test::Result r = test::run_loquax({"conf"}, dir.path(), dir.path(), {.address_space = limit}, start);
    if (r.status == 0) break;
    // Below what mapping the shared libraries takes (ICU's data is some
    // 30 MiB), the program never starts.
    if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) continue;
    ++refused;
    EXPECT_EQ(r.status, 1) << "with " << limit << " bytes: " << r.err;
    EXPECT_EQ(messages.count(r.err), 1u) << "with " << limit << " bytes: " << r.err;
  }
  EXPECT_GT(refused, 0);
}

// Short of memory on many threads (an address-space limit that holds the
// reading in order but not 16 threads' tables), the reading starts again
// on fewer threads, down to one: at every limit that the reading in order
// fits, the run succeeds with the console of the reading in order, each
// progress dot and diagnostic once.
TEST(ParallelLog, ShortOfMemoryALogIsReadOnFewerThreadsAsInOrder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(LOQUAX_TEST_SANITIZER)
  GTEST_SKIP() << "the checkers need more address space than any limit here";
#endif
  if (std::getenv("LOQUAX_RUN_UNDER") != nullptr) GTEST_SKIP() << "the limit would hold the checker";
  test::TempDir dir;
  // Its nicks too long make diagnostics all through it.
  ASSERT_EQ(std::system((std::string(LOQUAX_GENLOG) + " --seed 4 --size 20M --nicks 1500 > '" + (dir / "chan.log") +
                         "'").c_str()), 0);
  test::write_file(dir / "conf", "debug : normal\ninput : chan.log\noutput : page.html\n");
  test::Start in_order, threads;
  in_order.env = {"LOQUAX_THREADS=1"};
  threads.env = {"LOQUAX_THREADS=16", "LOQUAX_PIECE_SIZE=1048576"};
  uint64_t least = 8 << 20;
  test::Result alone;
  for (;; least += 4 << 20) {
    ASSERT_LT(least, uint64_t{1} << 30) << "the reading in order never succeeded";
    alone = test::run_loquax({"conf"}, dir.path(), dir.path(), {.address_space = least}, in_order);
    if (alone.status == 0) break;
  }
  ASSERT_NE(alone.err, "");
  for (uint64_t limit = least; limit <= least + (uint64_t{256} << 20); limit += 32 << 20) {
    test::Result r = test::run_loquax({"conf"}, dir.path(), dir.path(), {.address_space = limit}, threads);
    EXPECT_EQ(r.status, 0) << "with " << (limit >> 20) << " MiB: " << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
    EXPECT_TRUE(r.out == alone.out) << "with " << (limit >> 20) << " MiB";
    EXPECT_TRUE(r.err == alone.err) << "with " << (limit >> 20) << " MiB";
  }
}

// Pieces of one line each (LOQUAX_PIECE_SIZE=1) are cut as they are taken:
// what the reading holds is the pieces in reading, not one start for each
// line (nor a wanted offset for each byte) of the log. Read in a process of
// its own under an address-space limit that the reading in order needs
// little more than.
TEST(ParallelLog, PiecesAreCutAsTheyAreTaken) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(LOQUAX_TEST_SANITIZER)
  GTEST_SKIP() << "the checkers need more address space than any limit here";
#endif
  test::TempDir dir;
  std::string log;
  const std::string words(1000, 'w');
  for (int i = 0; i < 9000; ++i) log += "12:00 <n" + std::to_string(i % 97) + "> " + words + "\n";
  std::string path = dir / "chan.log";
  test::write_file(path, log);  // about 9 MB: a wanted offset for each byte would take 72 MB
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    uint64_t limit = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + (uint64_t{48} << 20);
    struct rlimit r = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(2);
    auto store = fresh_store(kDebugNone);
    int fd = ::open(path.c_str(), O_RDONLY);
    PieceOptions o;
    o.threads = 2;
    o.min_size = o.piece_size = 1;
    ::_exit(parse_in_pieces(*store, fd, log.size(), o) && store->totallines == 9000 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "read in pieces: status " << status;
}

}  // namespace
}  // namespace loquax
