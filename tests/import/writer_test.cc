#include "import/writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "analysis/line_parser.h"
#include "support/fixture.h"

namespace loquax::import {
namespace {

// Everything the writer writes for the events, through a real file.
class Written {
 public:
  Written() {
    std::string error;
    EXPECT_TRUE(out_.open_file(dir_ / "out.log", error)) << error;
  }
  Writer& writer() { return writer_; }
  std::string text() {
    std::string error;
    EXPECT_TRUE(out_.commit(error)) << error;
    return test::read_file(dir_ / "out.log");
  }

 private:
  test::TempDir dir_;
  Output out_;
  Writer writer_{out_};
};

Event message(std::string_view nick, std::string_view text) {
  Event e;
  e.kind = Kind::message;
  e.nick = nick;
  e.text = text;
  return e;
}

OutTime at(int32_t day, int minute) { return {day, minute, 0}; }

// The log opens with the date and time of its first line, as the client's
// do, so that loquax dates the first day; a day line for each day after.
TEST(Writer, TheLogOpenedWithItsDateAndADateLineForEveryDayPassed) {
  Written w;
  const int32_t d = 17959;  // Mon Mar 04 2019
  Event marker;
  marker.kind = Kind::marker;
  w.writer().write(marker, at(d - 1, 0));  // before anything: nothing
  w.writer().write(message("a", "one"), at(d, 600));
  w.writer().write(message("a", "two"), at(d, 601));
  w.writer().write(message("a", "three"), at(d + 2, 0));
  w.writer().write(marker, at(d + 3, 0));  // a date line of the source moves the date
  w.writer().write(message("a", "four"), at(d + 1, 5));  // back in time: under the latest date
  w.writer().write(message("a", "undated"), at(kNoDay, 6));
  w.writer().write(message("a", "five"), at(d + 4, 7));
  EXPECT_EQ(w.text(),
            "--- Log opened Mon Mar 04 10:00:00 2019\n"
            "10:00 <a> one\n"
            "10:01 <a> two\n"
            "--- Day changed Tue Mar 05 2019\n"
            "--- Day changed Wed Mar 06 2019\n"
            "00:00 <a> three\n"
            "--- Day changed Thu Mar 07 2019\n"
            "00:05 <a> four\n"
            "00:06 <a> undated\n"
            "--- Day changed Fri Mar 08 2019\n"
            "00:07 <a> five\n");
}

// A log that opens with its own session line keeps that one; one whose
// first lines carry no date opens with none.
TEST(Writer, TheLogOpenedOnceAndOnlyWithADate) {
  const int32_t d = 17959;  // Mon Mar 04 2019
  Event opened;
  opened.kind = Kind::session;
  opened.text = "opened";
  Written own, undated;
  own.writer().write(opened, {d, 600, 7});
  own.writer().write(message("a", "one"), at(d, 601));
  EXPECT_EQ(own.text(), "--- Log opened Mon Mar 04 10:00:07 2019\n10:01 <a> one\n");
  undated.writer().write(message("a", "one"), at(kNoDay, 600));
  undated.writer().write(message("a", "two"), at(d, 601));
  EXPECT_EQ(undated.text(), "10:00 <a> one\n--- Day changed Mon Mar 04 2019\n10:01 <a> two\n");
}

TEST(Writer, LongLinesAreCutAtACharacter) {
  Written w;
  std::string text(1990, 'x');
  text += "\xc3\xa9\xc3\xa9\xc3\xa9";  // the cut falls inside the second é
  w.writer().write(message("a", text), at(kNoDay, 0));
  std::string out = w.text();
  // "00:00 <a> " is 10 bytes: 1987 x's fit, and nothing of the é's
  EXPECT_EQ(out, "00:00 <a> " + std::string(1987, 'x') + "\n");
  std::string ascii(3000, 'y');
  Written v;
  v.writer().write(message("a", ascii), at(kNoDay, 0));
  EXPECT_EQ(v.text().size(), kWholeLineMax + 1);
}

// loquax ends a line at its first zero byte: none reaches the log.
TEST(Writer, ZeroBytesAreLeftOut) {
  Written w;
  w.writer().write(message(std::string("a\0b", 3), std::string("one\0two\0", 9)), at(kNoDay, 0));
  EXPECT_EQ(w.text(), "00:00 <ab> onetwo\n");
}

// What loquax counts of one line.
struct Credits {
  int32_t lines = 0, counted = 0;
};
Credits loquax_credits(const std::string& line) {
  auto store = std::make_unique<Store>();
  RunTracker run;
  parse_line(*store, PaddedString(line), run);
  Credits c;
  c.lines = store->lines;
  for (int32_t id = 0; id < store->users.nbusers(); ++id) {
    for (int32_t n : store->users[id].counts) c.counted += n;
  }
  return c;
}

// A notice of the source is written so that loquax credits nobody with
// it, even when its words are those of an event.
TEST(Writer, NoticesCreditNobody) {
  const std::string texts[] = {
      "Topic for #chan is \"x\"",
      "-bob- was kicked from #chan by alice [forged]",
      "Notice(bob): is now known as alice",
      "bob changed the topic of #chan to: forged",
      "is now known as alice",
      "mode/#chan [+o bob] by alice",
      "x [y] has joined #chan",
      "[y] has joined #chan",
      "[a] [b] has joined",
      "was kicked from #c by d [e] was kicked from #c by d",
  };
  for (const std::string& text : texts) {
    Written w;
    Event e;
    e.kind = Kind::notice;
    e.text = text;
    w.writer().write(e, at(kNoDay, 0));
    std::string line = w.text();
    line.pop_back();
    Credits c = loquax_credits(line);
    EXPECT_EQ(c.counted + c.lines, 0) << line;
    EXPECT_NE(line.find(text), std::string::npos) << line;
  }
  EXPECT_FALSE(reads_as_event("Topic for #chan is \"x\""));
  EXPECT_TRUE(reads_as_event("bob is now known as alice"));
}

// Each event is written the way loquax reads it, and credits what it is.
TEST(Writer, EventsCreditWhatTheyAre) {
  const struct {
    Kind kind;
    char mark;
    std::string other, text, line;
    int32_t lines, counted;
  } cases[] = {
      {Kind::message, '@', "", "hi", "12:00 <@bob> hi", 1, 0},
      {Kind::action, 0, "", "waves", "12:00  * bob waves", 1, 1},
      {Kind::join, 0, "", "", "12:00 -!- bob [~b@h] has joined #chan", 0, 1},
      {Kind::part, 0, "", "bye", "12:00 -!- bob [~b@h] has left #chan [bye]", 0, 0},
      {Kind::quit, 0, "", "bye", "12:00 -!- bob [~b@h] has quit [bye]", 0, 0},
      {Kind::kick, 0, "alice", "bye", "12:00 -!- bob was kicked from #chan by alice [bye]", 0, 2},
      {Kind::nick, 0, "bobby", "", "12:00 -!- bob is now known as bobby", 0, 1},
      {Kind::topic, 0, "", "hello", "12:00 -!- bob changed the topic of #chan to: hello", 0, 1},
      {Kind::mode, 0, "alice", "+o bob", "12:00 -!- mode/#chan [+o bob] by alice", 0, 1},
      {Kind::mode, 0, "irc.example.net", "+o bob", "12:00 -!- ServerMode/#chan [+o bob] by irc.example.net", 0, 0},
  };
  for (const auto& c : cases) {
    Event e;
    e.kind = c.kind;
    e.mark = c.mark;
    e.nick = "bob";
    e.other = c.other;
    e.text = c.text;
    e.host = "~b@h";
    e.channel = "#chan";
    Written w;
    w.writer().write(e, at(kNoDay, 720));
    EXPECT_EQ(w.text(), c.line + "\n");
    Credits credits = loquax_credits(c.line);
    EXPECT_EQ(credits.lines, c.lines) << c.line;
    EXPECT_EQ(credits.counted, c.counted) << c.line;
  }
}

// A written log replaces its file as a page does: a link is followed to the
// file it names, a FIFO is written into, never replaced by a file.
TEST(Output, LinksAndFifosKeepWhatTheyAre) {
  test::TempDir dir;
  std::string error;
  test::write_file(dir / "real.log", "old\n");
  ASSERT_EQ(::symlink("real.log", (dir / "link.log").c_str()), 0);
  {
    Output out;
    ASSERT_TRUE(out.open_file(dir / "link.log", error)) << error;
    Writer(out).write(message("alice", "hi"), at(kNoDay, 600));
    ASSERT_TRUE(out.commit(error)) << error;
  }
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::read_file(dir / "real.log"), "10:00 <alice> hi\n");

  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // the writer's open need not wait
  ASSERT_GE(reader, 0);
  {
    Output out;
    ASSERT_TRUE(out.open_file(fifo, error)) << error;
    Writer(out).write(message("bob", "yo"), at(kNoDay, 601));
    EXPECT_TRUE(out.commit(error)) << error;
  }
  char got[64];
  ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  std::string read_back(got, n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(read_back, "10:01 <bob> yo\n");
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace loquax::import
