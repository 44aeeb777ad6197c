// Every layout of bench/genlog renders the conversation of its irssi
// rendering: the same messages (nick and text, in order), as many events,
// in the shape of the client that writes it, and the same bytes on every run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax::test {
namespace {

// The same seed and size go to each rendering, so the layouts can be compared message by message.
// The leading space matters: genlog() appends this directly to the program's path.
const char* const kArgs = " --seed 5 --size 150K";
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using DayFile = std::string (*)(int year, int month, int day);

// Months and days count from 1 and are padded with zeros: 2019, 3, 4 gives 2019-03-04.log.
std::string znc_day(int y, int m, int d) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d.log", y, m, d);
  return name;
}

// The month table starts at 0, hence m - 1: 2019, 3, 4 gives bench.log.04Mar2019.
std::string eggdrop_day(int y, int m, int d) {
  char name[32];
  std::snprintf(name, sizeof name, "bench.log.%02d%s%04d", d, kMonths[m - 1], y);
  return name;
}

// The patterns are applied with regex_match, so each must cover a whole line. Those of left_out
// are tried on the irssi rendering, the others on the layout's own output.
struct Layout {
  const char* name;
  DayFile day_file;                // the name of a day's file; null: the log is one stream
  std::vector<const char*> first;  // patterns of the first lines
  const char* message;             // a message line: the nick, then the text
  const char* writer;              // lines of the writer's own, no events
  const char* left_out;            // irssi lines the client does not write
  bool mode_per_letter;            // one line for each letter of a mode change
};

const char* const kNetsplit = R"(\d\d:\d\d -!- Netsplit .*)";
const char* const kNetsplitAndShownTopic = R"(\d\d:\d\d -!- (Netsplit |Topic for ).*)";

// A message pattern may offer several groups for the nick, of which one takes part in a match; the
// text must stay the last group. In the weechat forms the nick may not begin with a space, < or -,
// which keeps columns such as --> and -- from counting as nicks. A writer pattern ending in an
// empty alternative also takes blank lines.
const Layout kLayouts[] = {
    {"irssi-seconds", nullptr,
     {R"(--- Log opened Mon Mar 04 00:00:07 2019)", R"(00:0\d:\d\d \S.*)"},
     R"(\d\d:\d\d:\d\d (?:<[@+% ]?([^ >]+)> |<>  ([^ <]+)<->  |<>>> ([^ <]+)<<<< )(.*))", R"(--- .*)", nullptr, false},
    {"weechat", nullptr,
     {R"(2019-03-04 00:0\d:\d\d\t[^\t]+\t.+)"},
     R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t[@+%]?([^\t <-][^\t ]*)\t(.*))", nullptr, kNetsplit, false},
    {"weechat-utc", nullptr,
     {R"(2019-03-04 00:0\d:\d\d\.\d{6}Z\t[^\t]+\t.+)"},
     R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}Z\t[@+%]?([^\t <-][^\t ]*)\t(.*))", nullptr, kNetsplit, false},
    {"hexchat", nullptr,
     {R"(\*\*\*\* BEGIN LOGGING AT Mon Mar  4 00:00:07 2019)", "", R"(Mar 04 00:0\d:\d\d \S+\t.+)"},
     R"([A-Z][a-z][a-z] \d\d \d\d:\d\d:\d\d <[@+%]?([^>]+)>\t(.*))", R"(\*\*\*\* (BEGIN|ENDING) LOGGING AT .*|)", kNetsplit,
     true},
    {"znc", znc_day,
     {R"(\[00:0\d:\d\d\] \S.*)"},
     R"(\[\d\d:\d\d:\d\d\] <([^>]+)> (.*))", nullptr, kNetsplitAndShownTopic, false},
    {"eggdrop", eggdrop_day,
     {R"(\[00:0\d\] \S.*)"},
     R"(\[\d\d:\d\d\] <([^>]+)> (.*))", nullptr, kNetsplitAndShownTopic, false},
    {"mirc", nullptr,
     {R"(Session Start: Mon Mar 04 00:00:07 2019)", R"(Session Ident: #bench)", R"(\[00:0\d\] \S.*)"},
     R"(\[\d\d:\d\d\] <[@+%]?([^>]+)> (.*))", R"(Session (Start|Close|Ident|Time): .*|)", kNetsplit, false},
    {"limnoria", nullptr,
     {R"(2019-03-04T00:0\d:\d\d\+0000  \S.*)"},
     R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+0000  <([^>]+)> (.*))", nullptr, kNetsplitAndShownTopic, false},
    {"thelounge", nullptr,
     {R"(\[2019-03-04 00:0\d:\d\d\] \S.*)"},
     R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] <([^>]+)> (.*))", nullptr, kNetsplitAndShownTopic, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name for a failing
// parameter.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// Blank lines inside the text are kept as empty strings, while a newline at the very end adds no
// further line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string genlog(const std::string& args, const std::string& out) {
  const std::string cmd = std::string(LOQUAX_GENLOG) + kArgs + " " + args + " > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return read_file(out);
}

// The dates of the conversation, from the irssi rendering's day changes.
std::vector<std::string> day_files(const Layout& l, const std::vector<std::string>& irssi) {
  // The first day is named outright because only later days are announced by a change line. For
  // the znc layout, "--- Day changed Tue Mar 05 2019" then adds 2019-03-05.log.
  std::vector<std::string> names{l.day_file(2019, 3, 4)};
  const std::regex day(R"(--- Day changed \w{3} (\w{3}) (\d\d) (\d{4}))");
  for (const auto& line : irssi) {
    std::smatch m;
    if (!std::regex_match(line, m, day)) continue;
    int month = 1;
    while (kMonths[month - 1] != m[1].str()) ++month;
    names.push_back(l.day_file(std::stoi(m[3]), month, std::stoi(m[2])));
  }
  return names;
}

// The log of a layout, its files in the order of their days.
std::string render(const Layout& l, const TempDir& dir, const std::string& tag, const std::vector<std::string>& irssi) {
  const std::string args = std::string("--layout ") + l.name;
  if (!l.day_file) return genlog(args, dir / (tag + ".log"));
  const std::string out = dir / tag;
  // With daily files the log is read from the directory, so what the program prints is captured
  // apart and not added to it. The tag keeps the files of two renderings in one directory apart.
  genlog(args + " --out-dir '" + out + "'", dir / (tag + ".stdout"));
  std::string all;
  // The order comes from the irssi day changes, not from sorting names: bench.log.01Apr2019 would
  // sort before bench.log.31Mar2019.
  for (const auto& name : day_files(l, irssi)) {
    EXPECT_TRUE(file_exists(out + "/" + name)) << name;
    all += read_file(out + "/" + name);
  }
  return all;
}

using Message = std::pair<std::string, std::string>;

std::vector<Message> messages(const std::vector<std::string>& lines, const std::regex& form) {
  std::vector<Message> found;
  for (const auto& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, form)) continue;
    std::string nick;
    // Groups of alternatives that took no part read as empty, so the first one with text is the
    // nick. With three nick groups m.size() is 5: groups 1 to 3 are tried and group 4 is the text.
    for (size_t i = 1; i + 1 < m.size() && nick.empty(); ++i) nick = m[i].str();
    found.emplace_back(nick, m[m.size() - 1].str());
  }
  return found;
}

// Events of the irssi rendering that the layout writes, counted in its lines.
size_t expected_events(const Layout& l, const std::vector<std::string>& irssi) {
  // The fallback $^ matches no line that has text in it, so a null left_out drops no event.
  const std::regex left_out(l.left_out ? l.left_out : "$^");
  const std::regex mode(R"(\d\d:\d\d -!- (?:Server)?[Mm]ode/\S+ \[([^ \]]+).*)");
  size_t n = 0;
  for (const auto& line : irssi) {
    if (line.starts_with("---") || std::regex_match(line, left_out)) continue;
    std::smatch m;
    if (l.mode_per_letter && std::regex_match(line, m, mode)) {
      // Signs are skipped and letters counted: a change of +oo-v adds 3, where a layout with one
      // line per change adds 1.
      for (char c : m[1].str()) n += c != '+' && c != '-';
    } else {
      ++n;
    }
  }
  return n;
}

class GenlogLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(GenlogLayout, RendersTheSameConversation) {
  const Layout& l = GetParam();
  TempDir dir;
  const std::vector<std::string> irssi = lines_of(genlog("", dir / "irssi.log"));
  const std::string log = render(l, dir, "a", irssi);
  EXPECT_EQ(log, render(l, dir, "b", irssi)) << "the output is not the same on a second run";
  const std::vector<std::string> lines = lines_of(log);

  // This has to stop the test, since the loop below indexes lines by the position of each pattern.
  ASSERT_GE(lines.size(), l.first.size());
  for (size_t i = 0; i < l.first.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(l.first[i]))) << "line " << i + 1 << ": " << lines[i];
  }

  const std::regex irssi_message(R"(\d\d:\d\d (?:<[@+% ]?([^ >]+)> |<>  ([^ <]+)<->  |<>>> ([^ <]+)<<<< )(.*))");
  const std::vector<Message> said = messages(irssi, irssi_message);
  // Without a lower bound, two empty lists would pass the comparison that follows.
  ASSERT_GT(said.size(), 1000u);
  // Comparing inside EXPECT_TRUE makes a failure print the sentence instead of both long lists.
  EXPECT_TRUE(messages(lines, std::regex(l.message)) == said) << "the messages differ from the irssi rendering's";

  const std::regex writer(l.writer ? l.writer : "$^");
  size_t events = 0;
  // Whatever the writer pattern does not claim counts as an event, so a stray or missing line of
  // any kind upsets the total even when the messages agree.
  for (const auto& line : lines) events += !std::regex_match(line, writer);
  EXPECT_EQ(events, expected_events(l, irssi));
}

// GoogleTest does not accept hyphens in test names, so weechat-utc becomes weechat_utc.
INSTANTIATE_TEST_SUITE_P(Layouts, GenlogLayout, ::testing::ValuesIn(kLayouts), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
});

// A refusal means exit status 2, a message on standard error and nothing on standard output.
TEST(GenlogLayout, RefusesUnknownLayoutsAndDailyFilesWithoutADirectory) {
  TempDir dir;
  for (const char* args : {" --layout nope", " --layout znc", " --layout eggdrop"}) {
    const std::string cmd = std::string(LOQUAX_GENLOG) + args + " > '" + (dir / "out") + "' 2>'" + (dir / "err") + "'";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, so the exit code has to be unpacked before it is
    // compared.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    EXPECT_NE(read_file(dir / "err").find("genlog: "), std::string::npos) << args;
    EXPECT_EQ(read_file(dir / "out"), "") << args;
  }
}

}  // namespace
}  // namespace loquax::test
