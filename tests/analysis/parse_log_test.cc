/*
 * Feeds chat log lines to parse_line and whole files to parse_log, then checks the tallies, kept
 * texts and messages they produce. Most line tests go through parsed(), which runs a batch into a
 * fresh Store, and look the nicks up with find(). Tests that need a setting changed first, or a
 * second batch, build the Store themselves and call parse_line directly. A Store adds up whatever
 * is fed to it, and the RunTracker beside it links one message to the next, so lines that should
 * form one run must share a tracker. The file tests use parse_files(), which also captures both
 * output streams.
 */
#include "analysis/parse_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/line_parser.h"
#include "support/fixture.h"

namespace loquax {
namespace {

std::unique_ptr<Store> parsed(const std::vector<std::string>& lines) {
  auto s = std::make_unique<Store>();
  // One tracker serves the whole batch, so consecutive messages by a nick can add up to a
  // monologue. A tracker made inside the loop would start every line afresh and no run could reach
  // five.
  RunTracker run;
  for (const auto& l : lines) parse_line(*s, PaddedString(l), run);
  return s;
}

// The record of nick, or null when the nick has none.
const user* find(const Store& s, std::string_view nick) {
  for (int32_t id = 0; id < s.users.nbusers(); ++id) {
    // The pointer reaches into the store's own records, so it is good only while that store lives.
    // Tests that read through it keep the store in a variable.
    if (s.users[id].nick == nick) return &s.users[id];
  }
  return nullptr;
}

// Builds a nick of an exact byte length, for cases on either side of the 50-byte limit.
std::string n(size_t len) { return std::string(len, 'n'); }

TEST(ParseLine, MessageFormsFindNickAndText) {
  struct Case {
    std::string line, nick, text;
  } cases[] = {
      {"13:47 <@alice> see you later :)", "alice", "see you later :)"},
      {"13:47 <%alice> half", "alice", "half"},
      {"13:47 <+alice> voice", "alice", "voice"},
      {"13:47 < alice> blank mark", "alice", "blank mark"},
      {"13:47 <alice> plain", "alice", "plain"},
      {"13:47  * alice waves hello", "alice", "waves hello"},
      {"13:47 x* alice byte six unread", "alice", "byte six unread"},
      {"13:47 <>??alice<1234text", "alice", "text"},
      {"13:47 <>?>?alice<1234text", "alice", "text"},
      {"13:47 <>", "", ""},                    // ends before any terminator
      {"13:47 <bob>", "bob", ""},
      {"13:47 <>> <1234x", "", "x"},
  };
  for (const auto& c : cases) {
    auto s = parsed({c.line});
    // With no nick terminator the line creates no user at all, whereas "<bob>" still counts as a
    // message with an empty text.
    if (c.line == "13:47 <>") {
      EXPECT_EQ(s->users.nbusers(), 0);
      continue;
    }
    ASSERT_EQ(s->users.nbusers(), 1) << c.line;
    const user& u = s->users[0];
    EXPECT_EQ(u.nick.view(), c.nick) << c.line;
    EXPECT_EQ(u.quote.view(), c.text) << c.line;
    // Letters are the bytes of the text, blanks and punctuation included: "see you later :)" gives
    // 16.
    EXPECT_EQ(u.letters, static_cast<int32_t>(c.text.size())) << c.line;
    EXPECT_EQ(u.lines, 1);
    EXPECT_EQ(s->lines, 1);
  }
}

// The mark is dropped before the nick is looked up, so <@bob>, <bob> and the action form share one
// record. All three add to lines, and the action alone adds to C_ME.
TEST(ParseLine, MarkedAndPlainLinesCreditOneUser) {
  auto s = parsed({"10:00 <@bob> a", "11:00 <bob> b", "12:00  * bob c"});
  ASSERT_EQ(s->users.nbusers(), 1);
  EXPECT_EQ(s->users[0].lines, 3);
  EXPECT_EQ(s->users[0].counts[C_ME], 1);
}

// Each form is tried with 50 bytes, which must be accepted in silence, and with 51, which must
// drop the whole line and report it rather than cut the nick short.
TEST(ParseLine, NickWindowsAllow50Bytes) {
  struct Case {
    std::string prefix, suffix;
  } forms[] = {{"12:00 <", "> hi"}, {"12:00 <@", "> hi"}, {"12:00  * ", " hi"}, {"12:00 <>??", "<1234hi"},
               {"12:00 -!- ", " [u@h] has joined #c"}};
  for (const auto& f : forms) {
    // GoogleTest allows one stderr capture at a time, so each capture has to be collected before
    // the next one starts.
    testing::internal::CaptureStderr();
    auto ok = parsed({f.prefix + n(50) + f.suffix});
    EXPECT_NE(find(*ok, n(50)), nullptr) << f.prefix;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    auto s = std::make_unique<Store>();
    s->totallines = 41;
    RunTracker run;
    parse_line(*s, PaddedString(f.prefix + n(51) + f.suffix), run);
    EXPECT_EQ(s->users.nbusers(), 0) << f.prefix;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nick on line 41 is too long, skipping line\n");
  }
  // The reversed form's nick starts a byte later when byte 9 is ">".
  EXPECT_NE(find(*parsed({"12:00 <>?>?" + n(49) + "<1234hi"}), n(49)), nullptr);
  // The end of the window does not move with the start: the extra byte spent on ">" comes off the
  // nick, leaving 49 bytes here instead of 50.
  EXPECT_EQ(parsed({"12:00 <>?>?" + n(50) + "<1234hi"})->users.nbusers(), 0);
}

// Each event credits the nick that acted, except that a kick counts for both sides: C_KICKED for
// bob and C_KICK for carol. A nick change stays with the old nick and creates no record for the
// new one. Quits create no user, and a join needs the closing bracket followed by exactly " has
// joined", so gina with no bracket and hank with two blanks are left out.
TEST(ParseLine, Events) {
  auto s = parsed({
      "10:00 -!- alice changed the topic of #c to: release on friday",
      "10:01 -!- bob was kicked from #chan by carol [flood]",
      "10:02 -!- dave is now known as dave_away",
      "10:03 -!- erin [~e@host] has joined #chan",
      "10:04 -!- fred [~f@host] has quit [bye]",
      "10:05 -!- gina [no closing bracket has joined",
      "10:06 -!- hank [x]  has joined",
      "10:07 -!- mode/#chan [+o bob] by ivan",
      "10:08 -!- mode/#chan [+v bob] by ",
  });
  EXPECT_EQ(find(*s, "alice")->counts[C_TOPIC], 1);
  EXPECT_EQ(s->nbtopics, 1);
  EXPECT_EQ(s->topics[0].nick.view(), "alice");
  EXPECT_EQ(s->topics[0].text.view(), "release on friday");
  EXPECT_EQ(find(*s, "bob")->counts[C_KICKED], 1);
  EXPECT_EQ(find(*s, "carol")->counts[C_KICK], 1);
  EXPECT_EQ(find(*s, "dave")->counts[C_NICK], 1);
  EXPECT_EQ(find(*s, "dave_away"), nullptr);
  EXPECT_EQ(find(*s, "erin")->counts[C_JOIN], 1);
  EXPECT_EQ(find(*s, "fred"), nullptr);
  EXPECT_EQ(find(*s, "gina"), nullptr);
  EXPECT_EQ(find(*s, "hank"), nullptr);
  EXPECT_EQ(find(*s, "ivan")->counts[C_MODE], 1);
  // A mode line that ends right after "by " is credited to the empty nick, which gets a record
  // like any other.
  EXPECT_EQ(find(*s, "")->counts[C_MODE], 1);
  // Events raise their own counters but not the message total.
  EXPECT_EQ(s->lines, 0);
}

// Cut-off events still count for the part that can be read: the topic is kept with an empty text,
// and the kicked nick is credited even when the kicker is absent.
TEST(ParseLine, MalformedEventTails) {
  auto s = parsed({
      "10:00 -!- a changed the topic of",              // no colon: empty topic
      "10:00 -!- b changed the topic of #c to:",       // nothing after the colon
      "10:00 -!- c was kicked from #chan",             // no kicker
      "10:00 -!- d was kicked from #chan by",          // ends where the kicker would begin
      "10:00 -!- e was kicked from #chan by " + n(60) + " [x]",
      "10:00 -!-",
      "10:00 -!- " + n(20),
  });
  EXPECT_EQ(s->nbtopics, 2);
  EXPECT_EQ(s->topics[0].text.view(), "");
  EXPECT_EQ(s->topics[1].text.view(), "");
  for (const char* kicked : {"c", "d", "e"}) EXPECT_EQ(find(*s, kicked)->counts[C_KICKED], 1);
  EXPECT_EQ(find(*s, n(50))->counts[C_KICK], 1);  // a long kicker is cut to a nick's 50 bytes
  // The six are a, b, c, d, e and the shortened kicker. The last two lines name no event and add
  // nobody.
  EXPECT_EQ(s->users.nbusers(), 6);
}

// A period is six hours, so the index is hour / 6: 13 falls in 2, 23 in 3, and both 0 and 5 in 0,
// which is why periods[0] is 2. With quarter set, hours is indexed by hour * 4 + minute / 15:
// 13:47 gives 52 + 3 = 55, and 9:05 gives 36 + 0 = 36.
TEST(ParseLine, HoursPeriodsAndQuarters) {
  auto s = parsed({"13:47 <a> x", "00:00 <a> x", "23:59 <a> x", "05:10 <a> x"});
  EXPECT_EQ(s->hours[13], 1);
  EXPECT_EQ(s->hours[0], 1);
  EXPECT_EQ(s->hours[23], 1);
  const user& a = *find(*s, "a");
  EXPECT_EQ(a.periods[0], 2);
  EXPECT_EQ(a.periods[2], 1);
  EXPECT_EQ(a.periods[3], 1);
  EXPECT_EQ(s->lastdays[0].total, 4);
  EXPECT_EQ(s->lastdays[0].periods[0], 2);
  auto q = std::make_unique<Store>();
  q->quarter = 1;
  RunTracker run;
  parse_line(*q, PaddedString("13:47 <a> x"), run);
  parse_line(*q, PaddedString(" 9: 5 <a> blank-led fields"), run);
  EXPECT_EQ(q->hours[55], 1);
  EXPECT_EQ(q->hours[36], 1);
  EXPECT_EQ(find(*q, "a")->periods[2], 1);
  EXPECT_EQ(find(*q, "a")->periods[1], 1);
}

// A time that would index outside the tables drops the whole line, so not even the user is
// created. Letters in the time fields read as 0 and pass, so b's line lands in hour 0.
TEST(ParseLine, TimesOutOfRangeLeaveTheLineOut) {
  auto s = parsed({"24:00 <a> x", "-1:00 <a> x", "ab:cd <b> letters read as 0"});
  EXPECT_EQ(find(*s, "a"), nullptr);
  EXPECT_EQ(s->lines, 1);
  EXPECT_EQ(s->hours[0], 1);
  auto q = std::make_unique<Store>();
  // Minutes take part in the index once quarters are kept, so 60 and -5 must be turned away just
  // as a bad hour is.
  q->quarter = 1;
  RunTracker run;
  parse_line(*q, PaddedString("10:60 <a> x"), run);
  parse_line(*q, PaddedString("10:-5 <a> x"), run);
  EXPECT_EQ(q->lines, 0);
  for (int32_t h : q->hours) EXPECT_EQ(h, 0);
}

// Today is lastdays[0], and each day change moves every entry one place on. After 30 changes the
// one message stands at index 30; the next change pushes it off the end and leaves every total at
// zero. The rest of the day line does not matter, as the bare "Tue" shows.
TEST(ParseLine, DayChangesShiftTheLastDays) {
  std::vector<std::string> lines = {"10:00 <a> first day"};
  for (int i = 0; i < 30; ++i) lines.push_back("--- Day changed Mon Dec 21 2026");
  auto s = parsed(lines);
  EXPECT_EQ(s->lastdays[30].total, 1);
  EXPECT_EQ(s->lastdays[30].periods[1], 1);
  RunTracker run;
  parse_line(*s, PaddedString("--- Day changed Tue"), run);
  for (const daystat& d : s->lastdays) EXPECT_EQ(d.total, 0);
  EXPECT_EQ(s->days, 31);
}

// The last bytes of the line decide, and at most one mood is counted: "why :)?" is a question and
// not a smile. A smiley needs a blank before it, and in an action the blank that ends the nick
// does not serve, so "* a :)" counts nothing while "* a x :)" does. A trailing blank hides the
// smiley.
TEST(ParseLine, MoodsLookAtTheLineEnd) {
  struct Case {
    std::string line;
    Counter counter;  // kCounters: none
  } cases[] = {
      {"10:00 <a> why :)?", C_QUESTION}, {"10:00 <a> no!", C_EXCLAM},     {"10:00 <a> ok :)", C_SMILE},
      {"10:00 <a> oh :(", C_FROWN},      {"10:00 <a> ok:)", kCounters},   {"10:00 <a> :)", C_SMILE},
      {"10:00  * a :)", kCounters},      {"10:00  * a x :)", C_SMILE},    {"10:00 <a> ?", C_QUESTION},
      {"10:00 <a>?", kCounters},         {"10:00 <a> :) ", kCounters},
  };
  for (const auto& c : cases) {
    auto s = parsed({c.line});
    const user& u = *find(*s, "a");
    // kCounters equals none of these four, so a case marked with it expects every mood to stay at
    // 0.
    for (int k : {C_SMILE, C_FROWN, C_EXCLAM, C_QUESTION}) {
      EXPECT_EQ(u.counts[k], k == c.counter ? 1 : 0) << c.line << " counter " << k;
    }
  }
}

TEST(ParseLine, MonologuesOfFiveOrMore) {
  auto five = [](const char* nick) {
    std::vector<std::string> v;
    for (int i = 0; i < 5; ++i) v.push_back(std::string("10:00 <") + nick + "> x");
    return v;
  };
  std::vector<std::string> lines = five("a");
  for (const auto& l : five("a")) lines.push_back(l);          // ten in a row: one monologue
  // A message from someone else ends a's run, and b's single line is far too short to count.
  lines.push_back("10:00 <b> x");
  for (int i = 0; i < 4; ++i) lines.push_back("10:00 <c> x");
  lines.push_back("--- Day changed");                           // events do not break a run
  lines.push_back("10:00 -!- z [u@h] has joined #c");
  lines.push_back("10:00 <c> x");
  // Nothing follows c's fifth message and no closing call is made, so the credit has to be given
  // as the run reaches five, not when it ends.
  auto s = parsed(lines);
  EXPECT_EQ(find(*s, "a")->counts[C_MONOLOGUE], 1);
  EXPECT_EQ(find(*s, "b")->counts[C_MONOLOGUE], 0);
  EXPECT_EQ(find(*s, "c")->counts[C_MONOLOGUE], 1);
}

TEST(ParseLine, UrlsStartTheTextExactly) {
  auto s = parsed({"10:00 <a> http://example.org/x?y=1 look", "10:00 <a> see http://x.org",
                   "10:00 <a> HTTP://x.org", "10:00 <a> https://x.org"});
  EXPECT_EQ(find(*s, "a")->counts[C_URL], 1);
  EXPECT_EQ(s->nburls, 1);
  EXPECT_EQ(s->urls[0].url.view(), "http://example.org/x?y=1");
  EXPECT_EQ(s->urls[0].nick.view(), "a");
  // The address is kept whole, 7 + 300 = 307 bytes, while the message text beside it and the
  // user's quote are each cut to 100, which leaves 93 of the u's.
  auto long_url = parsed({"10:00 <" + n(50) + "> http://" + std::string(300, 'u')});
  EXPECT_EQ(long_url->urls[0].url.view().size(), 307u);
  EXPECT_EQ(long_url->urls[0].text.view(), ("http://" + std::string(93, 'u')));
  EXPECT_EQ(long_url->urls[0].nick.view(), n(50));
  EXPECT_EQ(find(*long_url, n(50))->quote.view().size(), 100u);
}

// links : anywhere finds the first address wherever it stands, also
// across the 64-byte blocks it is looked for in, and never one that the
// bytes after the line would complete.
TEST(ParseLine, LinksAnywhereFindTheFirstAddress) {
  struct Case {
    std::string text;
    std::string url;  // "" for none
  } cases[] = {
      {"see https://x.org/a and http://y.org", "https://x.org/a"},
      {std::string(56, 'z') + " (http://x.org/b).", "http://x.org/b"},  // "://" at bytes 62 to 64
      {std::string(56, 'z') + " https://x.org/c", "https://x.org/c"},  // at bytes 63 to 65
      {std::string(130, 'z') + " http://x.org/d", "http://x.org/d"},
      {"xhttps://x.org no HTTPS://x.org", ""},
      {"ends in http:", ""},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<Store>();
    s->links = kLinksAnywhere;
    RunTracker run;
    // The line is followed by bytes that would complete an address.
    std::string line = "10:00 <a> " + c.text;
    std::string buffer = line + "//x.org" + std::string(kPadding, '/');
    // The view is given the length of line, not of buffer, so the tail lies outside the message.
    // It points into buffer, which must stay alive during the call.
    parse_line(*s, PaddedView::vouched(buffer.data(), line.size()), run);
    EXPECT_EQ(s->nburls, c.url.empty() ? 0 : 1) << c.text;
    if (!c.url.empty()) {
      EXPECT_EQ(s->urls[0].url.view(), c.url) << c.text;
    }
  }
}

// The address a message of links : anywhere keeps under address_rule :
// text on a UTF-8 page, as the manual describes it: no letter or digit of
// any script runs into its scheme, it runs to the next blank, and a closing
// mark of any script that it did not open is left out, brackets and quotes
// in pairs. The ASCII rule's address where it differs is in `ascii`.
TEST(ParseLine, AddressesAsTextReadsThem) {
  struct Case {
    std::string text;
    std::string url;    // "" for none
    std::string ascii;  // the ASCII rule's, when not the same
  } cases[] = {
      {"see https://x.org/a and http://y.org", "https://x.org/a", ""},
      {"(see https://x.org).", "https://x.org", ""},
      {"(see https://w.org/A_(b)).", "https://w.org/A_(b)", "https://w.org/A_(b))"},
      {"https://w.org/A_(b)", "https://w.org/A_(b)", ""},
      {"[https://x.org/[1]]", "https://x.org/[1]", "https://x.org/[1]]"},
      {"https://x.org/?q=\"a\"", "https://x.org/?q=\"a\"", ""},
      {"\"https://x.org\",", "https://x.org", ""},
      {"<https://x.org/a>", "https://x.org/a", ""},
      {"https://x.org/a\tand a tab", "https://x.org/a", "https://x.org/a\tand"},
      {"\u00abhttps://x.org/fr\u00bb", "https://x.org/fr", "https://x.org/fr\u00bb"},
      {"\u201chttps://x.org/q\u201d", "https://x.org/q", "https://x.org/q\u201d"},
      {"\uff08https://x.org/zh\uff09", "https://x.org/zh", "https://x.org/zh\uff09"},
      {"https://x.org/ja\u3002", "https://x.org/ja", "https://x.org/ja\u3002"},
      {"https://x.org/a\u3000next", "https://x.org/a", "https://x.org/a\u3000next"},
      {"https://x.org/caf\u00e9", "https://x.org/caf\u00e9", ""},
      {"https://x.org/\u00c0_(\u00e9t\u00e9)", "https://x.org/\u00c0_(\u00e9t\u00e9)", ""},
      {"caf\u00e9https://x.org", "", "https://x.org"},
      {"\u043ahttps://x.org", "", "https://x.org"},
      {"xhttps://x.org", "", ""},
      {"-https://x.org", "https://x.org", ""},
      {"http://.", "http://", "http://."},
      {"https://...", "https://", ""},
      {"ends in http:", "", ""},
  };
  for (const Case& c : cases) {
    for (AddressRule rule : {kAddressText, kAddressAscii}) {
      auto s = std::make_unique<Store>();
      s->links = kLinksAnywhere;
      s->charset = kCharsetUtf8;
      s->address_rule = rule;
      RunTracker run;
      parse_line(*s, PaddedString("10:00 <a> " + c.text), run);
      // An empty ascii means "same as url", so it cannot stand for "none" when the text rule does
      // find an address. With both fields empty, neither rule may find one.
      std::string want = rule == kAddressAscii && !c.ascii.empty() ? c.ascii : c.url;
      const char* named = rule == kAddressText ? " (text)" : " (ascii)";
      EXPECT_EQ(s->nburls, want.empty() ? 0 : 1) << c.text << named;
      if (s->nburls == 1) {
        EXPECT_EQ(s->urls[0].url.view(), want) << c.text << named;
      }
    }
  }
}

// The first five topics fill the slots in order. After that a newcomer overwrites one of the five,
// while nbtopics goes on counting every topic seen, 9 here, so it is not the number kept.
TEST(ParseLine, FiveSlotSampling) {
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) lines.push_back("10:00 -!- t" + std::to_string(i) + " changed the topic of #c to: topic " + std::to_string(i));
  auto s = parsed(lines);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->topics[i].text.view(), "topic " + std::to_string(i));
  RunTracker run;
  for (int i = 5; i < 9; ++i) {
    parse_line(*s, PaddedString("10:00 -!- late changed the topic of #c to: later"), run);
  }
  int replaced = 0;
  // Later topics may land on the same slot, so the count can be anything from 1 to 4 and the test
  // asks only for the lowest.
  for (const topic& t : s->topics) replaced += t.text == "later";
  EXPECT_GE(replaced, 1);  // the sixth to ninth always replace a slot
  EXPECT_EQ(s->nbtopics, 9);
}

TEST(ParseLine, QuoteIsTheFirst100BytesOfTheFirstLine) {
  auto s = parsed({"10:00 <a> " + std::string(150, 'q')});
  EXPECT_EQ(find(*s, "a")->quote.view(), std::string(100, 'q'));
}

// Words are counted when the top words are wanted or the ranking goes by words. The first line,
// read with neither in force, is not made up for later, so the total is 3 and not 6.
TEST(ParseLine, WordsCountOnlyWhenAskedFor) {
  auto s = std::make_unique<Store>();
  s->top_words = 0;
  RunTracker run;
  parse_line(*s, PaddedString("10:00 <a> three little words"), run);
  EXPECT_EQ(find(*s, "a")->words, 0);
  s->ranking = kRankWords;
  parse_line(*s, PaddedString("10:00 <a> three little words"), run);
  EXPECT_EQ(find(*s, "a")->words, 3);
}

// Whole files: the piece rules, the diagnostics and the progress line.
struct FileRun {
  std::string out, err;
};

// Writes each string to its own file and parses the files in order into the same store, so totals
// and line numbers carry over. Output from all the files is collected together, which lets a test
// check it across file ends.
FileRun parse_files(Store& s, const std::vector<std::string>& files) {
  test::TempDir dir;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < files.size(); ++i) {
    test::write_file(dir / std::to_string(i), files[i]);
    parse_log(s, dir / std::to_string(i));
  }
  FileRun r;
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(ParseLog, LineLengthBoundaries) {
  auto s = std::make_unique<Store>();
  s->channel = "#c";
  std::string ok7 = "12:00 x\n";   // seven bytes and the line feed: accepted
  std::string short6 = "12:00 \n";
  std::string ok1997 = "12:00 <a> " + std::string(1987, 'y') + "\n";
  std::string long1998 = "12:00 <a> " + std::string(1988, 'y') + "\n";
  // A long line is read in pieces of 1999 bytes. The z's fill the first, which is skipped; the
  // remaining 501 bytes begin with a valid time and are parsed as a line of their own, giving b 10
  // bytes of prefix and 491 letters.
  std::string long2500 = std::string(1999, 'z') + "12:00 <b> " + std::string(491, 'w') + "\n";
  // The explicit sizes 13 and 6 keep the zero bytes in the strings. A zero byte ends a line for
  // the parser: c's text is just "a", and the line that starts with one has length 0 and is too
  // short.
  std::string nul = std::string("12:00 <c> a\0b", 13) + "\n" + std::string("\0rest\n", 6);
  FileRun r = parse_files(*s, {ok7 + short6 + ok1997 + long1998 + long2500 + nul + "12:00 <d> no line feed"});
  EXPECT_EQ(r.out, "working on #c :  done\n");
  EXPECT_EQ(r.err,
            "line 2 is too short to be valid, skipping\n"
            "line 3 is too long, skipping\n"
            "line 3 is too long, skipping\n"
            "line 5 is too short to be valid, skipping\n");
  EXPECT_EQ(s->totallines, 5);
  EXPECT_EQ(find(*s, "a")->letters, 1987);
  EXPECT_EQ(find(*s, "b")->letters, 491);
  EXPECT_EQ(find(*s, "c")->quote.view(), "a");
  EXPECT_EQ(find(*s, "d")->quote.view(), "no line feed");
}

// The first file accepts 9999 lines, and its short one is reported as 10000 but not counted, so no
// dot appears. The second file's first line is the ten-thousandth accepted and prints the dot. The
// total ends at 19999, one before another would be due.
TEST(ParseLog, NumbersAndDotsCarryOnAcrossFiles) {
  auto s = std::make_unique<Store>();
  std::string many;
  for (int i = 0; i < 9999; ++i) many += "10:00 -!- x\n";
  FileRun r = parse_files(*s, {many + "short\n", "10:00 -!- x\nshort\n" + many});
  EXPECT_EQ(r.out, "working on set_channel_in_config_file :  done\n"
                   "working on set_channel_in_config_file : . done\n");
  EXPECT_EQ(r.err,
            "line 10000 is too short to be valid, skipping\n"
            "line 10001 is too short to be valid, skipping\n");
  EXPECT_EQ(s->totallines, 19999);
}

// Three messages and then two would make five, but parse_log begins each file with a new run, so
// no monologue is credited.
TEST(ParseLog, RunsStartAfreshInEachFile) {
  auto s = std::make_unique<Store>();
  parse_files(*s, {"10:00 <a> x\n10:00 <a> x\n10:00 <a> x\n", "10:00 <a> x\n10:00 <a> x\n"});
  EXPECT_EQ(find(*s, "a")->counts[C_MONOLOGUE], 0);
}

// Both the progress line and the messages about short and long lines are held back at this level.
TEST(ParseLog, QuietWithDebugNone) {
  auto s = std::make_unique<Store>();
  s->debug = kDebugNone;
  FileRun r = parse_files(*s, {"short\n" + std::string(2000, 'x') + "\n"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(ParseLog, MissingFileIsFatal) {
  auto s = std::make_unique<Store>();
  EXPECT_EQ(test::fatal_message([&] { parse_log(*s, "/nonexistent/log"); }),
            "can't open log file \"/nonexistent/log\"\n");
}


// Counters stop at INT32_MAX, since signed overflow is undefined in C++. The five letters of
// "hello" on top of INT32_MAX - 2 would pass the limit by three and must be held there.
TEST(ParseLine, CountersHoldAtTheirLargestValue) {
  auto s = parsed({"10:00 <a> hello"});
  // The next line comes from the same nick, so no record is added while this reference is held.
  user& u = s->users[0];
  u.lines = INT32_MAX;
  u.periods[1] = INT32_MAX;
  u.letters = INT32_MAX - 2;
  s->lines = INT32_MAX;
  s->hours[10] = INT32_MAX;
  RunTracker run;
  parse_line(*s, PaddedString("10:00 <a> hello"), run);
  EXPECT_EQ(u.lines, INT32_MAX);
  EXPECT_EQ(u.periods[1], INT32_MAX);
  EXPECT_EQ(u.letters, INT32_MAX);
  EXPECT_EQ(s->lines, INT32_MAX);
  EXPECT_EQ(s->hours[10], INT32_MAX);
}

// The first line brings totallines to INT32_MAX, 2147483647. Skipped lines are numbered one above
// that, 2147483648, which does not fit in 32 bits and needs a wider type. The long nick's line
// passes the length check, but the count stays put, and its message prints the count itself, so
// its number is one lower.
TEST(ParseLog, SkippedLinesPastTheLargestCountAreNumberedWithoutOverflow) {
  auto s = std::make_unique<Store>();
  s->totallines = INT32_MAX - 1;
  FileRun r = parse_files(*s, {"12:00 x\nshort\n" + std::string(1998, 'x') + "\n12:00 <" + n(51) + "> hi\n"});
  EXPECT_EQ(r.err,
            "line 2147483648 is too short to be valid, skipping\n"
            "line 2147483648 is too long, skipping\n"
            "nick on line 2147483647 is too long, skipping line\n");
  EXPECT_EQ(s->totallines, INT32_MAX);
}

}  // namespace
}  // namespace loquax
