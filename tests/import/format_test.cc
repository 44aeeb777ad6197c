#include "import/format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/clock.h"
#include "support/fixture.h"

namespace loquax::import {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Every format's fixture (the example folders import_format_*) is taken for
// that format, whatever the others make of it.
TEST(Detect, PicksTheFormatOfEachFixture) {
  const struct {
    std::string folder, file, format;
  } fixtures[] = {
      {"import_format_irssi", "chan.log", "irssi"},
      {"import_format_weechat", "irc.libera.#chan.weechatlog", "weechat"},
      {"import_format_weechat_utc", "irc.libera.#chan.weechatlog", "weechat"},
      {"import_format_hexchat", "libera-#chan.log", "hexchat"},
      {"import_format_limnoria", "#chan.2019-03-04.log", "limnoria"},
      {"import_format_botbot", "#chan.log", "botbot"},
      {"import_format_thelounge", "#chan.log", "thelounge"},
      {"import_format_znc_files_by_date", "#chan/2019-03-04.log", "znc"},
      {"import_format_eggdrop", "chan.log.04Mar2019", "eggdrop"},
      {"import_format_mirc_crlf", "#chan.libera.log", "mirc"},
  };
  for (const auto& f : fixtures) {
    std::string bytes = test::read_file((fs::path(LOQUAX_CASES) / f.folder / f.file).string());
    ASSERT_FALSE(bytes.empty()) << f.folder;
    const Format* found = detect(lines_of(bytes));
    ASSERT_NE(found, nullptr) << f.folder;
    EXPECT_EQ(found->name, f.format) << f.folder;
  }
}

// Each format's samples, read in order by its own reader, come out as the
// kinds they are listed with (joins and nick changes without a text, so
// that they merge with another format's), and together they are detected
// as that format and no other of the table.
TEST(Formats, SamplesAreReadAndDetectedAsTheirFormat) {
  for (const Format* f : formats()) {
    ASSERT_FALSE(f->samples.empty()) << f->name;
    FileState state;
    std::vector<std::string> lines;
    for (const Sample& sample : f->samples) {
      Event e;
      Kind kind = f->read(sample.line, state, e);
      EXPECT_EQ(kind_name(kind), kind_name(sample.kind)) << f->name << ": " << sample.line;
      if (!has_text(kind)) {
        EXPECT_EQ(e.text, "") << f->name << ": " << sample.line;
      }
      lines.emplace_back(sample.line);
    }
    const Format* found = detect(lines);
    ASSERT_NE(found, nullptr) << f->name;
    EXPECT_EQ(found->name, f->name);
  }
}

// Detection scores the likely format first and gives up the others once
// they cannot win: whichever is likely, it picks what it picks without,
// on files of lines that the formats share (ties among them) as well as
// lines of one format.
TEST(Detect, TheLikelyFormatChangesNothing) {
  std::vector<std::string> pool;
  for (const Format* f : formats()) {
    for (const Sample& sample : f->samples) pool.emplace_back(sample.line);
  }
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
  std::vector<const Format*> likely(formats().begin(), formats().end());
  likely.push_back(nullptr);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> lines;
    // Some rounds draw from the lines of a few formats only, whose scores
    // then come close.
    size_t from = next() % pool.size(), width = round % 2 == 0 ? pool.size() : 4 + next() % 12;
    for (size_t n = 1 + next() % 30; lines.size() < n;) lines.push_back(pool[(from + next() % width) % pool.size()]);
    const Format* expected = detect(lines);
    for (const Format* l : likely) {
      EXPECT_EQ(detect(lines, l), expected) << "round " << round << ", likely " << (l != nullptr ? l->name : "none");
    }
  }
}

// A client that keeps colours writes them before the stamp ("\x0303[19:37]
// * alice waves"): the lines of every format read as they do without.
TEST(Formats, CodesBeforeTheStampHideNoLine) {
  for (const Format* f : formats()) {
    FileState state;
    for (const Sample& sample : f->samples) {
      for (std::string_view codes : {"\x03" "03", "\x02\x03" "01,02\x0f"}) {
        std::string line = std::string(codes) + std::string(sample.line);
        Event e;
        EXPECT_EQ(kind_name(read_line(*f, line, state, e)), kind_name(sample.kind)) << f->name << ": " << line;
      }
    }
  }
}

// Lines of clients that share the "[HH:MM] " stamp, without the session or
// date lines that would name the client: the reader that takes the events
// for events wins over one that takes them for actions or notices.
TEST(Detect, EventsDecideBetweenFormatsOfOneStamp) {
  const struct {
    std::string format, log;
  } cases[] = {
      {"mirc",
       "[10:00] * alice (~a@h) has joined #chan\n[10:01] <alice> hi\n[10:02] * alice waves\n"
       "[10:03] * bob is now known as bobby\n[10:04] * bobby (~b@h) Quit (bye)\n"},
      {"znc",
       "[10:00:00] *** Joins: alice (~a@h)\n[10:01:00] <alice> hi\n[10:02:00] * alice waves\n"},
      {"eggdrop",
       "[10:00] alice (~a@h) joined #chan.\n[10:01] <alice> hi\n[10:02] Action: alice waves\n"},
  };
  for (const auto& c : cases) {
    const Format* found = detect(lines_of(c.log));
    ASSERT_NE(found, nullptr) << c.format;
    EXPECT_EQ(found->name, c.format);
  }
}

TEST(Detect, RefusesWhatIsNoLog) {
  std::string random;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    random += static_cast<char>(x >> 24);
  }
  const std::string noise[] = {
      random,
      "It was a bright cold day in April, and the clocks were striking thirteen.\n"
      "Winston Smith, his chin nuzzled into his breast, slipped quickly through.\n",
      "# ~/.loquax\ndebug : none\nchannel : #loquax\ninput : chan.log\noutput : index.html\n",
      "\n\n\n",
      "12:34:56.789 not a stamp anyone writes\n[1234] nor this\n2019-13-45 00:00:00\tx\ty\n",
  };
  for (const std::string& n : noise) EXPECT_EQ(detect(lines_of(n)), nullptr) << n.substr(0, 60);
}

// Reads lines one after the other in one file's state; the events' kinds.
std::vector<Kind> read_all(ReadLine read, const std::vector<std::string>& lines, FileState& state,
                           std::vector<Event>& events) {
  std::vector<Kind> kinds;
  for (const std::string& l : lines) {
    Event e;
    kinds.push_back(read(l, state, e));
    events.push_back(e);
  }
  return kinds;
}

TEST(Readers, DatesOfStampsWithoutAYear) {
  // hexchat: the year of the session line, and the next one after December.
  FileState state;
  std::vector<Event> events;
  std::vector<Kind> kinds = read_all(kHexchat.read,
           {"**** BEGIN LOGGING AT Tue Dec 31 23:50:00 2019", "Dec 31 23:59:00 <a>\tlast",
            "Jan 01 00:01:00 <a>\tfirst", "f\xc3\xa9vr. 02 10:00:00 <a>\tlocale names",
            "M\xe4r 03 10:00:00 <a>\tin Latin-1 too", "Sept 04 10:00:00 <a>\tand abbreviated"},
           state, events);
  EXPECT_EQ(events[1].stamp.day, day_number(2019, 12, 31));
  EXPECT_EQ(events[2].stamp.day, day_number(2020, 1, 1));
  EXPECT_EQ(events[3].stamp.day, day_number(2020, 2, 2));
  EXPECT_EQ(events[4].stamp.day, day_number(2020, 3, 3));
  EXPECT_EQ(events[5].stamp.day, day_number(2020, 9, 4));
  for (size_t i = 1; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], Kind::message) << i;
}

TEST(Readers, StampsWithoutADateRollOverMidnight) {
  // A stamp more than an hour before the one before starts a new day; one
  // less far back is a line replayed out of order, or a repeated hour.
  FileState state;
  state.day = day_number(2019, 3, 4);
  std::vector<Event> events;
  read_all(kMirc.read,
           {"[23:50] <a> x", "[23:10] <a> replayed", "[00:05] <a> next day", "[02:59] <a> y",
            "[02:01] <a> the hour again", "[01:00] <a> a day later still"},
           state, events);
  const int32_t d = day_number(2019, 3, 4);
  const int32_t want[] = {d, d, d + 1, d + 1, d + 1, d + 2};
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].stamp.day, want[i]) << i;
}

TEST(Readers, IsoStamps) {
  const struct {
    std::string line;
    int32_t second, offset;
    bool zoned;
  } cases[] = {
      {"2019-03-04 10:11:12\tbob\tx", 36672, 0, false},
      {"2019-03-04T10:11:12.123456Z\tbob\tx", 36672, 0, true},
      {"2019-03-04T10:11:12+01:00\tbob\tx", 36672, 3600, true},
      {"2019-03-04T10:11:12-0530\tbob\tx", 36672, -19800, true},
      {"2019-03-04 10:11:60\tbob\tx", 36719, 0, false},  // a leap second stays in its minute
  };
  for (const auto& c : cases) {
    FileState state;
    Event e;
    ASSERT_EQ(kWeechat.read(c.line, state, e), Kind::message) << c.line;
    EXPECT_EQ(e.stamp.day, day_number(2019, 3, 4)) << c.line;
    EXPECT_EQ(e.stamp.second, c.second) << c.line;
    EXPECT_EQ(e.stamp.offset, c.offset) << c.line;
    EXPECT_EQ(e.stamp.zoned, c.zoned) << c.line;
  }
  FileState state;
  Event e;
  for (std::string bad : {"2019-02-30 10:11:12\tbob\tx", "2019-03-04 24:00:00\tbob\tx",
                          "2019-03-04 10:11\tbob\tx", "2019-03-04 10:11:12 bob x"}) {
    EXPECT_EQ(kWeechat.read(bad, state, e), Kind::unknown) << bad;
  }
}

TEST(Readers, ModeMarks) {
  const struct {
    std::string prefix, nick;
    char mark;
  } cases[] = {
      {"@op", "op", '@'}, {"~owner", "owner", '@'}, {"&admin", "admin", '@'}, {"%half", "half", '%'},
      {"+voice", "voice", '+'}, {"plain", "plain", 0}, {"[x]", "[x]", 0}, {"+", "+", 0},
  };
  for (const auto& c : cases) {
    FileState state;
    Event e;
    std::string line = "2019-03-04 10:11:12\t" + c.prefix + "\thi";
    ASSERT_EQ(kWeechat.read(line, state, e), Kind::message);
    EXPECT_EQ(e.nick, c.nick);
    EXPECT_EQ(e.mark, c.mark);
  }
}

}  // namespace
}  // namespace loquax::import
