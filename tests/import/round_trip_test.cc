// bench/genlog writes one conversation in irssi's layout and in each other
// client's. loquax-import of each rendering gives back what loquax reads of
// genlog's own log, line for line and day changes included, and loquax
// makes the same page of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/parse_log.h"
#include "run/config.h"
#include "support/fixture.h"

namespace loquax::test {
namespace {

namespace fs = std::filesystem;

const char* const kGenlog = " --seed 7 --size 3M";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line as loquax reads it: a day change as it stands, a message or an
// action as its time, nick and text (a mark and the reversed-bracket form
// left aside), an event that credits someone as it stands; "" for lines
// that credit nobody (parts, quits, notices, session lines).
std::string as_loquax_reads(const std::string& l) {
  if (l.rfind("--- Day changed", 0) == 0) return l;
  if (l.size() < 8) return "";
  const std::string time = l.substr(0, 5);
  if (l.compare(6, 3, "-!-") == 0) {
    if (l.compare(6, 9, "-!- mode/") == 0) return l;
    size_t space = l.find(' ', 10);
    if (space == std::string::npos) return "";
    std::string e = l.substr(space + 1);
    for (const char* phrase : {"changed the topic of", "was kicked from", "is now known as"}) {
      if (e.rfind(phrase, 0) == 0) return l;
    }
    size_t close = e.find(']');
    return e[0] == '[' && close != std::string::npos && e.compare(close + 2, 10, "has joined") == 0 ? l : "";
  }
  if (l[7] == '*') return time + "  * " + l.substr(9);
  if (l[6] != '<') return "";
  size_t start = std::string("@%+ ").find(l[7]) != std::string::npos ? 8 : 7;
  if (l[7] == '>') {  // "<>>> nick<<<< text": four bytes between the nick and its text
    start = l[9] == '>' ? 11 : 10;
    size_t end = l.find('<', start);
    return end == std::string::npos ? "" : time + " <" + l.substr(start, end - start) + "> " + l.substr(end + 5);
  }
  size_t end = l.find('>', start);
  return end == std::string::npos ? "" : time + " <" + l.substr(start, end - start) + "> " + l.substr(end + 2);
}

std::vector<std::string> read_by_loquax(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(log)) {
    std::string r = as_loquax_reads(line);
    if (!r.empty()) out.push_back(r);
  }
  return out;
}

// The page of a log with chance and the clock fixed, the count of lines
// read masked: clients write lines of their own that count as read.
std::string page_of(const std::string& log, const TempDir& dir) {
  auto s = fixed_store();
  parse_log(*s, log);
  report(*s, dir / "page.html");
  static const std::regex read_count("<div id=\"loquax_footer\">\n<p>[0-9]+");
  return std::regex_replace(read_file(dir / "page.html"), read_count, "<div id=\"loquax_footer\">\n<p>N");
}

void genlog(const std::string& args, const std::string& out) {
  const std::string cmd = std::string(LOQUAX_GENLOG) + kGenlog + " " + args + " > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The files of a rendering, newest first: the importer puts them in order.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().string());
  std::sort(files.rbegin(), files.rend());
  return files;
}

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, GivesBackGenlogsOwnLog) {
  const std::string layout = GetParam();
  TempDir dir;
  genlog("", dir / "irssi.log");
  fs::create_directory(dir / "rendered");
  genlog("--layout " + layout + " --out-dir '" + (dir / "rendered") + "'", dir / "stdout");
  std::vector<std::string> args = {"--channel", "#bench", "-o", dir / "imported.log"};
  for (const std::string& f : files_in(dir / "rendered")) args.push_back(f);
  Start start;
  start.program = "loquax-import";
  Result r = run_loquax(args, dir.path(), "", {}, start);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string own = read_file(dir / "irssi.log"), imported = read_file(dir / "imported.log");
  if (layout == "irssi" || layout == "irssi-seconds") {
    EXPECT_TRUE(own == imported) << "an irssi log comes back as it was";
  }
  std::vector<std::string> want = read_by_loquax(own), got = read_by_loquax(imported);
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  EXPECT_EQ(i, want.size()) << "genlog's line " << (i < want.size() ? want[i] : "(none)") << "\ncomes back as "
                            << (i < got.size() ? got[i] : "(none)");
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(page_of(dir / "irssi.log", dir) == page_of(dir / "imported.log", dir)) << "the pages differ";
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip,
                         ::testing::Values("irssi", "irssi-seconds", "weechat", "weechat-utc", "hexchat", "znc",
                                           "eggdrop", "mirc", "limnoria", "thelounge"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace loquax::test
