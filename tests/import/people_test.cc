/*
 * Checks how the importer decides who a log line belongs to: endings cut from nicks, speakers read
 * out of relayed text, and the alias, ignore, bridge and fold rules applied to whole logs. The
 * small readers are called directly on tables of cases. The rules run through Filtered, which
 * sends a log in irssi's layout through People and Writer and hands back the written text. When
 * People asks for it, events are all collected and planned before the first is filtered, because a
 * fold may depend on a later line. The last tests cover lists that fail to load, and a real import
 * counted by loquax itself.
 */
#include "import/people.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "import/format.h"
#include "import/writer.h"
#include "support/fixture.h"

namespace loquax::import {
namespace {

// One call cuts one ending, so "alice__" gives "alice_" and not "alice". An empty result means
// there is nothing to fold: no ending at all ("alice"), no nick left before it ("|away", "_"),
// nothing after the bar ("alice|"), or a hyphen in the word after it ("alice|a-b").
TEST(People, Suffixes) {
  const struct {
    const char* nick;
    const char* base;
  } cases[] = {
      {"alice|away", "alice"}, {"alice|afk", "alice"}, {"alice|lunch2", "alice"}, {"alice_", "alice"},
      {"alice^", "alice"},     {"alice`", "alice"},    {"alice__", "alice_"},     {"alice|", ""},
      {"|away", ""},           {"alice|a-b", ""},      {"alice", ""},             {"_", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_suffix(c.nick), c.base) << c.nick;
}

// Each shape of a relayed line, and lines that name nobody.
TEST(People, RelayedSpeakers) {
  // Colour and bold codes, ** and __ pairs, a mode sign before the nick and a zero-width space are
  // all gone from the name, and a space inside it becomes "_", as a nick can hold none. The rest
  // is what follows the name, and is empty when the line ends there.
  const struct {
    const char* text;
    const char* name;  // nullptr: no speaker
    const char* rest;
  } cases[] = {
      {"<alice> hello", "alice", "hello"},
      {"[alice] hello", "alice", "hello"},
      {"alice: hello", "alice", "hello"},
      {"[discord] <alice> hello", "alice", "hello"},
      {"[discord] [alice] hello", "alice", "hello"},
      {"[discord] alice: hello", "alice", "hello"},
      {"<@alice> hi", "alice", "hi"},
      {"<+alice> hi", "alice", "hi"},
      {"<\x03" "04alice\x03> hi", "alice", "hi"},
      {"<\x03" "04,12al\x02ice\x0f> hi", "alice", "hi"},
      {"\x02<alice>\x02 hi", "alice", "hi"},
      {"[\x03" "12discord\x03] <\x03" "07bob\x03> hi", "bob", "hi"},
      {"\x02" "carol\x02: hi", "carol", "hi"},
      {"<da\xe2\x80\x8bve> no ping", "dave", "no ping"},
      {"<John Smith> hi", "John_Smith", "hi"},
      {"<alice>", "alice", ""},
      {"<alice> bob: hi", "alice", "bob: hi"},
      {"[alice] bob: hi", "bob", "hi"},  // "[tag] name:" comes before "[name]"
      {"**<alice>** hi", "alice", "hi"},
      {"**alice**: hi", "alice", "hi"},
      {"__alice__ hi", "alice", "hi"},
      {"[discord] **<alice>** hi", "alice", "hi"},
      {"\x02**<\x03" "06alice\x03>**\x02 hi", "alice", "hi"},
      {"__init__.py is broken", nullptr, nullptr},
      {"**<Nils F.>** hi", "Nils_F.", "hi"},
      {"__Nils F.__: hi", "Nils_F.", "hi"},
      {"[Nils F.] hi", "Nils_F.", "hi"},
      {"Nils F.: hi", "Nils_F.", "hi"},
      {"[discord] Nils F.: hi", "Nils_F.", "hi"},
      {"so the build is red: again", nullptr, nullptr},  // four words are no name
      {"hello there", nullptr, nullptr},
      {"see http://example.org: it", nullptr, nullptr},
      {"http://example.org: x", nullptr, nullptr},
      {"12:30: lunch", nullptr, nullptr},
      {"<> hi", nullptr, nullptr},
      {"<alice>hi", nullptr, nullptr},
      {"<a\x01" "b> hi", nullptr, nullptr},
      {"[] hi", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh reader, since a reader remembers the words it has met as tags. With a
    // shared one, "[alice] bob: hi" would make alice a tag, and a later "[alice] hello" would name
    // nobody.
    RelayReader relay;
    std::string_view name, rest;
    bool found = relay.speaker(c.text, name, rest);
    EXPECT_EQ(found, c.name != nullptr) << c.text;
    // The EXPECT above doesn't stop the test, so both sides are checked here: name and rest mean
    // something only after a find, and a null c.name can't be compared with a string_view.
    if (found && c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.text;
      EXPECT_EQ(rest, c.rest) << c.text;
    }
  }
  std::string_view name, rest;
  // A name may have 50 bytes, and 51 make the line name nobody. Just the return value is looked
  // at, because the text and the reader are temporaries that end with the statement, and the views
  // could point into them.
  EXPECT_FALSE(RelayReader().speaker("<" + std::string(51, 'a') + "> hi", name, rest));
  EXPECT_TRUE(RelayReader().speaker("<" + std::string(50, 'a') + "> hi", name, rest));
}

// Once a word has been a relay's tag, "[tag] text" is the relay's own line.
TEST(People, KnownTagsNameNobody) {
  // One reader is used for all the calls, and their order is the test. The first "[discord] dave
  // joined" reads as "[name] text". The "<alice>" line then shows that discord is a tag, so the
  // same text names nobody the next time.
  RelayReader relay;
  std::string_view name, rest;
  EXPECT_TRUE(relay.speaker("[discord] dave joined", name, rest));  // nothing says it is a tag yet
  EXPECT_EQ(name, "discord");
  EXPECT_TRUE(relay.speaker("[discord] <alice> hi", name, rest));
  EXPECT_EQ(name, "alice");
  EXPECT_FALSE(relay.speaker("[discord] dave joined", name, rest));
  // A known tag rules out just the "[name] text" shape: a name after the tag is still found, and a
  // bracketed word not yet seen as a tag, like bob, still counts as a speaker.
  EXPECT_TRUE(relay.speaker("[discord] dave: hi", name, rest));
  EXPECT_EQ(name, "dave");
  EXPECT_TRUE(relay.speaker("[bob] hi", name, rest));
  EXPECT_EQ(name, "bob");
}

// A log in loquax's own layout through the filter, as the importer writes
// it; with folds, read once for the nicks first.
class Filtered {
 public:
  void aliases(const std::string& text) {
    test::write_file(dir_ / "aliases", text);
    options.aliases = dir_ / "aliases";
  }
  void ignore(const std::string& text) {
    test::write_file(dir_ / "ignore", text);
    options.ignore_files.push_back(dir_ / "ignore");
  }
  // Each call builds a new People from the options as they stand, so a test can run one log twice
  // with an option changed in between. found and planned hold the results of the latest run.
  std::string run(const std::string& log) {
    People people;
    std::string error;
    EXPECT_TRUE(people.load(options, error)) << error;
    std::vector<std::string> lines;
    // Every line of log must end in '\n', the last one too: end + 1 steps over it, and with npos
    // it would wrap to 0 and start the log again.
    for (size_t start = 0; start < log.size();) {
      size_t end = log.find('\n', start);
      lines.push_back(log.substr(start, end - start));
      start = end + 1;
    }
    // lines is complete before the first one is read and lives as long as the events, so whatever
    // in an event refers to its line stays valid until it is written.
    std::vector<Event> events;
    FileState state;
    for (const std::string& line : lines) {
      Event e;
      // state is kept from line to line, as the reader needs it for the whole file. Lines whose
      // kind is not recognised go no further, so they are neither collected nor written.
      e.kind = kIrssi.read(line, state, e);
      if (recognised(e.kind)) events.push_back(e);
    }
    // All events are collected before plan(), and plan() comes before the first filter(). In
    // FoldedSuffixes the line of "dave^" at 10:06 can be folded only because dave turns up at
    // 10:07.
    if (people.collects()) {
      for (const Event& e : events) people.collect(e);
      people.plan();
    }
    found = people.found();
    Output out;
    EXPECT_TRUE(out.open_file(dir_ / "out.log", error)) << error;
    Writer writer(out);
    // The loop works on a copy, as the channel is filled in here and filter() puts the person's
    // name into the event. A false from filter() means that the event is left out of the log.
    for (Event e : events) {
      if (e.channel.empty()) e.channel = "#chan";
      // The stamp counts seconds of the day and OutTime takes minutes: 10:05 is 36300 seconds,
      // which gives 605. With kNoDay the writer adds no date lines, so the expected texts hold
      // just the events.
      if (people.filter(e)) writer.write(e, OutTime{kNoDay, e.stamp.second / 60, 0});
    }
    // The file is read back only after the commit, which puts the written log in its place.
    EXPECT_TRUE(out.commit(error)) << error;
    planned.clear();
    for (auto [into, nick] : people.planned()) planned.emplace_back(into, nick);  // outlives people
    return test::read_file(dir_ / "out.log");
  }

  PeopleOptions options;
  std::vector<std::pair<std::string, std::string>> planned;
  std::vector<std::string> found;

 private:
  test::TempDir dir_;
};

// Every nick an event names is written as its person.
TEST(People, AliasesInEveryPlaceOfAnEvent) {
  Filtered f;
  // The first word of a line is the nick to write, and the others are nicks or patterns that
  // become it. Comments, empty lines and a "\r" before the line end must not turn into nicks.
  f.aliases(
      "# who is who\n"
      "Alice alice|* al?ce   # the canonical nick matches itself, in any case\n"
      "bob bobby b0b\r\n"
      "\n");
  // A nick inside the mode changes is left alone: "+o bobby" stays while the setter alice|lunch
  // becomes Alice. The new nick carol stays as well, since no line claims it.
  EXPECT_EQ(f.run("10:00 <ALICE> hi\n"
                  "10:01  * alice|away waves\n"
                  "10:02 -!- bobby [~b@h] has joined #chan\n"
                  "10:03 -!- b0b [~b@h] has left #chan [bye]\n"
                  "10:04 -!- bobby [~b@h] has quit [Quit]\n"
                  "10:05 -!- alyce was kicked from #chan by b0b [out]\n"
                  "10:06 -!- bobby changed the topic of #chan to: t\n"
                  "10:07 -!- mode/#chan [+o bobby] by alice|lunch\n"
                  "10:08 -!- bobby is now known as carol\n"
                  "10:09 <@bob2> bare nicks match themselves only\n"),
            "10:00 <Alice> hi\n"
            "10:01  * Alice waves\n"
            "10:02 -!- bob [~b@h] has joined #chan\n"
            "10:03 -!- bob [~b@h] has left #chan [bye]\n"
            "10:04 -!- bob [~b@h] has quit [Quit]\n"
            "10:05 -!- Alice was kicked from #chan by bob [out]\n"
            "10:06 -!- bob changed the topic of #chan to: t\n"
            "10:07 -!- mode/#chan [+o bobby] by Alice\n"
            "10:08 -!- bob is now known as carol\n"
            "10:09 <@bob2> bare nicks match themselves only\n");
}

// The first line that claims a nick wins; a nick that lines of two people
// claim is reported once.
TEST(People, FirstAliasLineWinsAndNickChangesWithinOnePersonGo) {
  Filtered f;
  f.aliases("alice alice*\nali alix alice2\nalice alice3\n");
  testing::internal::CaptureStderr();
  // The first two changes are from alice to alice once the aliases are applied, so they are
  // dropped. The third goes from alice to ali, two people, and stays.
  EXPECT_EQ(f.run("10:00 -!- alice is now known as alice|away\n"
                  "10:01 -!- alice|away is now known as Alice\n"
                  "10:02 -!- Alice is now known as alix\n"
                  "10:03 <alice2> first line wins\n"
                  "10:04 <alice2> the warning comes once\n"
                  "10:05 <alice3> two lines of one person\n"),
            "10:02 -!- alice is now known as ali\n"
            "10:03 <alice> first line wins\n"
            "10:04 <alice> the warning comes once\n"
            "10:05 <alice> two lines of one person\n");
  std::string aliases = f.options.aliases;
  // The capture begins before run(), since the warning is printed during it. The exact match also
  // shows that the second alice2 line and the alice3 line print nothing more.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "loquax-import: warning: " + aliases + ": \"alice2\" is claimed by line 1 (alice) and line 2 (ali): written as alice\n");
}

TEST(People, IgnoredNicks) {
  const std::string log =
      "10:00 <ChanServ> hello\n"
      "10:01 <alice> hi\n"
      "10:02 -!- Bot1 [b@h] has joined #chan\n"
      "10:03 -!- bot1 was kicked from #chan by alice [spam]\n"
      "10:04 -!- alice was kicked from #chan by BOT1 [x]\n"
      "10:05 -!- bot1 is now known as bot2\n"
      "10:06 -!- carol is now known as bot3\n"
      "10:07 -!- mode/#chan [+o alice] by chanserv\n"
      "10:08 <dave|away> an opt-out covers every alias\n"
      "10:09 -!- dave gave up\n";
  // Whoever acts decides: alice kicking bot1 stays, bot1 kicking alice goes, and carol may become
  // bot3. The dave|away line goes because its alias is applied before the ignore list is asked.
  // The last line is a notice, whose words are not searched for nicks.
  const std::string kept =
      "10:01 <alice> hi\n"
      "10:03 -!- bot1 was kicked from #chan by alice [spam]\n"
      "10:06 -!- carol is now known as bot3\n"
      "10:09 -!- dave gave up\n";
  Filtered f;
  f.ignore("bot*   # bots\nchanserv\n");
  f.options.ignore_nicks = {"dave"};
  f.aliases("dave dave|*\n");
  EXPECT_EQ(f.run(log), kept);
  // With ignore_events, an event goes when an ignored nick has any part in it, so the kick of bot1
  // at 10:03 and carol's change to bot3 at 10:06 are lost too.
  f.options.ignore_events = true;
  EXPECT_EQ(f.run(log),
            "10:01 <alice> hi\n"
            "10:09 -!- dave gave up\n");
}

TEST(People, BridgedSpeakers) {
  Filtered f;
  f.options.bridges = {"bridge*"};
  // bridge_ is both a relay and ignored. The speaker is taken out of the text before the ignore
  // list is asked, so grace is kept at 10:08, the relay's own line at 10:07 goes, and mallory is
  // left out though bridge itself is not ignored.
  f.options.ignore_nicks = {"bridge_", "mallory"};
  f.aliases("alice alice|*\n");
  // The relay's "@" is not passed on to alice. By 10:05 discord is known as a tag, so "[discord]
  // frank joined the server" stays a line of the relay. alice is no bridge, so her "<notarelay>"
  // is plain text.
  EXPECT_EQ(f.run("10:00 <@bridge> [discord] <alice|phone> hi\n"
                  "10:01 <bridge> <bob> hello\n"
                  "10:02 <bridge> carol: hey\n"
                  "10:03 <bridge> [dave] yo\n"
                  "10:04  * bridge [discord] <eve> waves\n"
                  "10:05 <bridge> [discord] frank joined the server\n"
                  "10:06 <bridge> <mallory> left out\n"
                  "10:07 <bridge_> the relay's own line, ignored\n"
                  "10:08 <bridge_> <grace> relayed by an ignored relay\n"
                  "10:09 <alice> <notarelay> hi\n"),
            "10:00 <alice> hi\n"
            "10:01 <bob> hello\n"
            "10:02 <carol> hey\n"
            "10:03 <dave> yo\n"
            "10:04  * eve waves\n"
            "10:05 <bridge> [discord] frank joined the server\n"
            "10:08 <grace> relayed by an ignored relay\n"
            "10:09 <alice> <notarelay> hi\n");
}

TEST(People, FoldedSuffixes) {
  const std::string log =
      "10:00 <alice> hi\n"
      "10:01 -!- alice is now known as alice|away\n"
      "10:02 <alice|away> back\n"
      "10:03 <bob_> only the ghost form of bob is in the log\n"
      "10:04 <carol__> hi\n"
      "10:05 <carol_> hi\n"
      "10:06 <dave^> hi\n"
      "10:07 -!- dave was kicked from #chan by alice [any place counts]\n"
      "10:08 <eve|work> an alias wins\n"
      "10:09 <eve> hi\n";
  Filtered f;
  f.options.fold_suffixes = true;
  f.aliases("eve_at_work eve|work\n");
  // A suffixed nick folds only into a nick found in the log. carol__ becomes carol_ and stops
  // there, as there is no carol, and bob_ stays. The nick change at 10:01 goes because both sides
  // are now alice.
  EXPECT_EQ(f.run(log),
            "10:00 <alice> hi\n"
            "10:02 <alice> back\n"
            "10:03 <bob_> only the ghost form of bob is in the log\n"
            "10:04 <carol_> hi\n"
            "10:05 <carol_> hi\n"
            "10:06 <dave> hi\n"
            "10:07 -!- dave was kicked from #chan by alice [any place counts]\n"
            "10:08 <eve_at_work> an alias wins\n"
            "10:09 <eve> hi\n");
  using Fold = std::pair<std::string, std::string>;
  // Each pair is the nick written, then the nick it replaces. eve|work is missing because an alias
  // settled it, so no fold was planned.
  EXPECT_EQ(f.planned, (std::vector<Fold>{{"alice", "alice|away"}, {"carol_", "carol__"}, {"dave", "dave^"}}));
}

// Nicks that IRC's case mapping makes equal are one person: without a
// reading before the writing, in the spelling seen first; with one (for
// --fold-suffixes), in the spelling of most lines, suffixed forms too.
TEST(People, FoldedCase) {
  const std::string log =
      "10:00 <Ryozuki> a\n"
      "10:01 <ryozuki> b\n"
      "10:02 <ryozuki> c\n"
      "10:03 <RYOZUKI_> d\n"
      "10:04 <foo[m]> rfc1459: [ ] \\ ~ are { } | ^\n"
      "10:05 <FOO{M}> e\n"
      "10:06 -!- ALICE was kicked from #chan by ryozuki [an alias wins]\n";
  Filtered f;
  f.options.fold_case = true;
  f.aliases("alice Alice\n");
  // In one pass the first spelling stands, so Ryozuki wins although ryozuki comes more often.
  // RYOZUKI_ differs by more than case and is left alone.
  EXPECT_EQ(f.run(log),
            "10:00 <Ryozuki> a\n"
            "10:01 <Ryozuki> b\n"
            "10:02 <Ryozuki> c\n"
            "10:03 <RYOZUKI_> d\n"
            "10:04 <foo[m]> rfc1459: [ ] \\ ~ are { } | ^\n"
            "10:05 <foo[m]> e\n"
            "10:06 -!- alice was kicked from #chan by Ryozuki [an alias wins]\n");
  f.options.fold_suffixes = true;
  // With the log read first, ryozuki has more lines than Ryozuki and is written throughout.
  // RYOZUKI_ loses its "_" and then matches it by case. foo[m] and FOO{M} have one line each, and
  // the one seen first is kept.
  EXPECT_EQ(f.run(log),
            "10:00 <ryozuki> a\n"
            "10:01 <ryozuki> b\n"
            "10:02 <ryozuki> c\n"
            "10:03 <ryozuki> d\n"
            "10:04 <foo[m]> rfc1459: [ ] \\ ~ are { } | ^\n"
            "10:05 <foo[m]> e\n"
            "10:06 -!- alice was kicked from #chan by ryozuki [an alias wins]\n");
}

// A relay's nick after a reconnect is the relay, though the relay's own
// nick is nowhere in the log, and what it relays is folded too.
TEST(People, FoldedSuffixesOfARelay) {
  Filtered f;
  f.options.bridges = {"bridge"};
  f.options.fold_suffixes = true;
  // bridge__ is two endings away from the name in the options and still counts as the relay. mira_
  // is found only inside relayed text, so folding has to look at the speakers taken out of it and
  // not just at the nicks of the lines.
  EXPECT_EQ(f.run("10:00 <bridge_> <mira> hi\n"
                  "10:01 <bridge__> <mira_> again\n"
                  "10:02 <mira> here\n"),
            "10:00 <mira> hi\n"
            "10:01 <mira> again\n"
            "10:02 <mira> here\n");
}

// Relays found by their messages: most of them carry a name, in any shape
// but the bare "name:" that people address each other with; a nick that
// quotes now and then, or has too few lines to tell, is no relay.
TEST(People, RelaysFoundByThemselves) {
  std::string log;
  auto add = [&](int n, const std::string& nick, const std::string& text) {
    for (int i = 0; i < n; ++i) log += "10:00 <" + nick + "> " + text + std::to_string(i) + "\n";
  };
  // Ten lines with a name are enough and nine are not, which is why few is passed over. bridge has
  // a name in 10 of 11 lines and is a relay, quoter in 4 of 14 and is not. carol has one in all
  // 12, but in the bare "name:" shape that doesn't count.
  add(10, "bridge", "[ddnet] <fokkonaut> hi ");
  add(1, "bridge", "restarting ");
  add(10, "ddnet-discord", "**Learath2**: yo ");
  add(10, "ws-client", "[guest42] hello ");
  add(10, "quoter", "mine ");
  add(4, "quoter", "<bob> quoted ");
  add(12, "carol", "alice: hey ");
  add(9, "few", "<x> y ");
  const struct {
    std::vector<std::string> bridges;
    std::vector<std::string> found;
  } cases[] = {
      {{}, {"bridge", "ddnet-discord", "ws-client"}},
      {{"bridge"}, {"ddnet-discord", "ws-client"}},  // named: not said again
      {{"none"}, {}},
  };
  for (const auto& c : cases) {
    Filtered f;
    f.options.bridges = c.bridges;
    std::string out = f.run(log);
    EXPECT_EQ(f.found, c.found) << testing::PrintToString(c.bridges);
    // Naming one relay does not stop the search for others, so the speakers come out in the first
    // two cases, while "none" turns the search off. bridges[0] is read only when the list is not
    // empty, as read is true otherwise.
    bool read = c.bridges.empty();
    // The "00 " is the end of the time, so a match means that the name stands as the line's nick
    // and not somewhere in the relayed text.
    for (const char* line : {"00 <fokkonaut> hi 0\n", "00 <Learath2> yo 0\n", "00 <guest42> hello 0\n"}) {
      EXPECT_EQ(out.find(line) != std::string::npos, read || c.bridges[0] == "bridge") << line;
    }
    // These lines stay as they were in every case: a relay's own words, and the text of nicks that
    // are no relays.
    for (const char* line :
         {"<bridge> restarting 0\n", "<quoter> <bob> quoted 0\n", "<carol> alice: hey 0\n", "<few> <x> y 0\n"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line;
    }
  }
}

TEST(People, ListsThatCannotBeRead) {
  test::TempDir dir;
  // A list is held at many times its size: a wrong file is refused early.
  std::string too_big;
  while (too_big.size() <= (size_t{16} << 20)) too_big += "alice al alicia ali\n";
  // The six bytes of "alice " put this line over the limit of 65536, while the file stays far
  // below 16 MiB, so the line limit is the one that answers.
  const std::string too_long = "alice " + std::string(65536, 'a') + "\n";
  const struct {
    const char* text;  // nullptr: no file
    const char* error;
  } cases[] = {
      {nullptr, "cannot read \"@/aliases\": No such file or directory"},
      {too_big.c_str(), "\"@/aliases\" is longer than the 16 MiB a list may hold"},
      {too_long.c_str(), "@/aliases:1: a line longer than the 65536 bytes a list line may hold"},
      {"al* alice\n", "@/aliases:1: \"al*\" is a pattern: a line starts with the nick to write"},
      {"# x\nalice\nal? alice\n", "@/aliases:3: \"al?\" is a pattern: a line starts with the nick to write"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa x\n",
       "@/aliases:1: \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is longer than the 50 bytes of a nick"},
  };
  for (const auto& c : cases) {
    std::string path = dir / "aliases";
    // The file of the row before is removed, so that a row with no text really meets a missing
    // file.
    std::remove(path.c_str());
    if (c.text != nullptr) test::write_file(path, c.text);
    PeopleOptions o;
    o.aliases = path;
    People people;
    std::string error;
    EXPECT_FALSE(people.load(o, error));
    std::string expected = c.error;
    // The '@' in the expected text stands for the temporary folder, whose path is known only at
    // run time. Each message has it once, so replacing the first is enough.
    expected.replace(expected.find('@'), 1, dir.path());
    EXPECT_EQ(error, expected);
  }
  PeopleOptions o;
  // Ignore lists report read errors like the alias list does. On Linux a folder can be opened for
  // reading and fails only at the read, so an error that comes after the open has to be passed on
  // too.
  o.ignore_files = {dir.path()};
  std::string error;
  EXPECT_FALSE(People().load(o, error));
  EXPECT_EQ(error, "cannot read \"" + dir.path() + "\": Is a directory");
}

// The bridged excerpt of the example folder import_bridge_discord_relay,
// imported as that folder says and counted by loquax: the ranking holds
// the people on both sides of the bridge, and neither the relay nor the bots.
TEST(People, ABridgedLogRanksItsSpeakersNotTheRelay) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(LOQUAX_CASES) / "import_bridge_discord_relay";
  test::TempDir dir;
  std::vector<std::string> args;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) fs::copy(entry.path(), dir / entry.path().filename().string());
  }
  // The args file holds one argument per line, each ended by a newline, so an argument may contain
  // spaces.
  std::string all = test::read_file((folder / "args").string());
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  test::Start importer;
  importer.program = "loquax-import";
  test::Result imported = test::run_loquax(args, dir.path(), "", {}, importer);
  // The test ends here on a failed import, since the page below is made from its output and would
  // only add misleading errors.
  ASSERT_EQ(imported.status, 0) << imported.err;
  test::write_file(dir / "chan.log", imported.out);
  test::write_file(dir / "conf", "debug : none\nchannel : #proj\ninput : chan.log\noutput : index.html\n");
  test::Result page = test::run_loquax({"conf"}, dir.path(), "");
  ASSERT_EQ(page.status, 0) << page.err;

  std::string html = test::read_file(dir / "index.html");
  size_t from = html.find("<div id=\"loquax_topusers\">");
  ASSERT_NE(from, std::string::npos);
  // The text is cut at the first "</table>" after the ranking's div, so rows of other tables on
  // the page can't match the pattern.
  std::string ranking = html.substr(from, html.find("</table>", from) - from);
  std::vector<std::string> ranked;
  std::regex row("<tr><td>\\d+</td><td>([^<]*)</td><td>(\\d+)</td>");
  for (std::sregex_iterator m(ranking.begin(), ranking.end(), row), end; m != end; ++m) {
    ranked.push_back((*m)[1].str() + " " + (*m)[2].str());
  }
  // The whole list is compared, order included, so a relay or a bot that got a row of its own
  // would make the test fail.
  EXPECT_EQ(ranked, (std::vector<std::string>{"Mira 7", "alice 5", "jbloggs 4", "Tom_H 3", "bob 3"}));
}

}  // namespace
}  // namespace loquax::import
