// A person erased from an archive: no byte of their lines left in the
// file, its export, the log written from it or the page made of that, and kept out of every later
// import of logs and exports.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "import/archive_erase.h"
#include "import/people.h"
#include "support/fixture.h"

namespace loquax::test {
namespace {

// Runs the built importer on small logs in a temporary directory, erases one nick, and looks for
// traces of her. The first test goes end to end: import, erase, search of the archive's raw bytes,
// both exports, the page, then a second import. Its runs share one a.db, so each step depends on
// what the step before left there. The second test erases through aliases and a list and tries
// refused options; the last calls the mention replacement directly.
Result importer(const TempDir& dir, const std::vector<std::string>& args) {
  Start start;
  start.program = "loquax-import";
  return run_loquax(args, dir.path(), "", {}, start);
}

// Only alice says this, in both logs, so finding it, or just "kettle", after the erasure means a
// line of hers survived.
const char* const kSentence = "the kettle sings at midnight";

// Alice has four events here: a join, a message, an action and a nick change. Bob mentions her
// once, and 2019-03-05 holds a line of his alone. The counts the tests expect come from these
// lines.
const std::string kWeechat = std::string(
                                 "2019-03-04 09:00:00\t-->\talice (~alice@h.example) has joined #chan\n"
                                 "2019-03-04 09:01:10\talice\t") +
                             kSentence +
                             "\n"
                             "2019-03-04 09:01:30\t *\tALICE waves\n"
                             "2019-03-04 09:02:00\tbob\thi alice, and malice to none\n"
                             "2019-03-04 09:03:00\t--\tAlice is now known as Alice_away\n"
                             "2019-03-05 00:01:00\tbob\tnext day\n";

// Adds a fifth event of alice's and a second mention by bob, on a day of its own.
const std::string kTelegram =
    std::string(
        "{\"name\": \"chan\", \"type\": \"private_supergroup\", \"id\": 1, \"messages\": [\n"
        " {\"id\": 1, \"type\": \"message\", \"date\": \"2019-03-06T10:00:00\", \"date_unixtime\": \"1551866400\","
        " \"from\": \"alice\", \"from_id\": \"user1\", \"text\": \"") +
    kSentence +
    " again\"},\n"
    " {\"id\": 2, \"type\": \"message\", \"date\": \"2019-03-06T10:01:00\", \"date_unixtime\": \"1551866460\","
    " \"from\": \"bob\", \"from_id\": \"user2\", \"text\": \"thanks Alice\"}\n]}\n";

// The stored bytes of every block and pack, compressed as they are in the file.
std::vector<std::string> stored_blobs(const std::string& db) {
  std::vector<std::string> blobs;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, "SELECT data FROM blocks UNION ALL SELECT data FROM packs", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    // SQLite's pointer is good only until the next step, so the bytes are copied, with their
    // length since they may hold zeros.
    blobs.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
  }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return blobs;
}

bool holds_any(const std::string& bytes, const std::vector<std::string>& needles) {
  for (const std::string& n : needles) {
    // An empty needle would be found in any string, so it is skipped.
    if (!n.empty() && bytes.find(n) != std::string::npos) return true;
  }
  return false;
}

// Whether text holds the nick alice in any case as a word's start
// ("malice" is no sign of her).
bool names_alice(const std::string& text) {
  std::string s = text;
  for (char& c : s) c = import::ascii_lower(c);
  for (size_t at = s.find("alice"); at != std::string::npos; at = s.find("alice", at + 1)) {
    // "malice" matches at 1 after an m and is passed over. What follows the nick is not looked at,
    // so "alice_away" counts as naming her. The cast is needed because isalpha is undefined for
    // negative values.
    if (at == 0 || !std::isalpha(static_cast<unsigned char>(s[at - 1]))) return true;
  }
  return false;
}

TEST(Erase, LeavesNoByteOfThePersonAndKeepsThemOut) {
  TempDir dir;
  write_file(dir / "chan.weechatlog", kWeechat);
  write_file(dir / "result.json", kTelegram);
  ASSERT_EQ(importer(dir, {"--archive", "a.db", "--export", "none", "chan.weechatlog", "result.json"}).status, 0);
  // Compressed, the old blocks need not show the nick as text: pieces of
  // their bytes must be gone from the file too, free pages among them.
  std::vector<std::string> old;
  for (const std::string& blob : stored_blobs(dir / "a.db")) {
    // Takes 24 bytes from offset 12, which a blob of 40 always has. The first bytes are left out
    // because the start of a compressed frame can be the same in new blocks.
    if (blob.size() >= 40) old.push_back(blob.substr(12, 24));
  }
  ASSERT_FALSE(old.empty());
  // Shows that the search finds such pieces while the blocks are there; otherwise their absence
  // after the erasure would prove nothing.
  ASSERT_TRUE(holds_any(read_file(dir / "a.db"), old));

  Result erased = importer(dir, {"--archive", "a.db", "--erase", "alice", "--erase-mentions", "[gone]"});
  ASSERT_EQ(erased.status, 0) << erased.err;
  // Four events from the WeeChat log and one from the Telegram export; the messages are the two
  // with the sentence.
  EXPECT_NE(erased.out.find("erased alice: 5 events (messages 2, actions 1, joins 1, nick changes 1) from 2 sources\n"),
            std::string::npos)
      << erased.out;
  // "hi alice" and "thanks Alice"; "malice" is not counted.
  EXPECT_NE(erased.out.find("mentions in other people's lines replaced by \"[gone]\": 2\n"), std::string::npos);
  // 2019-03-05 is not listed, as it has neither a line of hers nor a mention.
  EXPECT_NE(erased.out.find("days touched: 2: 2019-03-04, 2019-03-06\n"), std::string::npos);
  // The second nick is Alice_away, which her nick change led to.
  EXPECT_NE(erased.out.find("opt-outs: 2 nicks left out of every import\nevery block verified\n"), std::string::npos)
      << erased.out;
  EXPECT_EQ(erased.out.find("alice_away"), std::string::npos) << "the opt-outs are counted, never named";

  const std::string file = read_file(dir / "a.db");
  EXPECT_FALSE(holds_any(file, old));
  // The opt-outs are kept in this file too, so they must not hold her nick as readable text.
  EXPECT_FALSE(names_alice(file));
  EXPECT_EQ(file.find(kSentence), std::string::npos);
  // A rollback journal holds pages as they were before the change, so one left behind would still
  // carry her lines.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.db-journal"));

  Result jsonl = importer(dir, {"--archive", "a.db", "--export", "jsonl"});
  Result log = importer(dir, {"--archive", "a.db"});
  ASSERT_EQ(jsonl.status, 0);
  ASSERT_EQ(log.status, 0);
  for (const std::string& out : {jsonl.out, log.out}) {
    EXPECT_FALSE(names_alice(out)) << out;
    EXPECT_EQ(out.find("kettle"), std::string::npos) << out;
    EXPECT_NE(out.find("malice to none"), std::string::npos) << "a word that holds the nick is no mention";
  }
  EXPECT_NE(log.out.find("<bob> hi [gone], and malice to none"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("<bob> thanks [gone]"), std::string::npos) << log.out;
  // The page made from that log, every section that shows texts on.
  write_file(dir / "chan.log", log.out);
  write_file(dir / "page.conf",
             "charset : UTF-8\nhistory : yes\nlast_seen : yes\nfigures : yes\ninput : chan.log\noutput : index.html\n");
  Result page = run_loquax({"page.conf"}, dir.path(), "", {});
  ASSERT_EQ(page.status, 0) << page.err;
  for (const char* made : {"index.html", "index.json"}) {
    const std::string text = read_file(dir / made);
    EXPECT_FALSE(names_alice(text)) << made;
    EXPECT_EQ(text.find("kettle"), std::string::npos) << made;
    // An empty page would pass the two checks above, so bob must still be on it.
    EXPECT_NE(text.find("bob"), std::string::npos) << made;
  }

  // The logs again, one grown by a line of each, and the export as it was:
  // the export is the source it was, and alice's new line is left out.
  write_file(dir / "chan.weechatlog",
             kWeechat + "2019-03-05 00:02:00\tALICE_away\tback\n2019-03-05 00:03:00\tbob\tok\n");
  Result again = importer(dir, {"--archive", "a.db", "chan.weechatlog", "result.json"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Only the new ALICE_away line is counted, not her four old ones, and it is matched despite its
  // different case.
  EXPECT_NE(again.err.find("left out 1 event of people who opted out of the archive"), std::string::npos) << again.err;
  EXPECT_FALSE(names_alice(again.out)) << again.out;
  EXPECT_NE(again.out.find("<bob> ok"), std::string::npos) << again.out;
  Result check = importer(dir, {"--check", "--archive", "a.db"});
  // Still two sources: the grown log and the unchanged export were recognised, not added again.
  EXPECT_NE(check.out.find(", 2 sources, "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("opt-outs: 2 nicks"), std::string::npos) << check.out;
}

TEST(Erase, ByAliasesAndPatternsAndRefusedAlone) {
  TempDir dir;
  write_file(dir / "chan.weechatlog", kWeechat);
  // Only carol is on the list; the pattern alice* behind her name is what reaches alice's lines.
  write_file(dir / "aliases", "carol alice*\n");
  write_file(dir / "list", "# who asked\ncarol\n");
  ASSERT_EQ(importer(dir, {"--archive", "a.db", "--export", "none", "chan.weechatlog"}).status, 0);
  Result erased = importer(dir, {"--archive", "a.db", "--aliases", "aliases", "--erase-list", "list"});
  ASSERT_EQ(erased.status, 0) << erased.err;
  // Four events and not five, because the Telegram export is not imported here.
  EXPECT_NE(erased.out.find("erased the nicks of list: 4 events"), std::string::npos) << erased.out;
  Result log = importer(dir, {"--archive", "a.db"});
  EXPECT_EQ(log.out.find("kettle"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("<bob> hi alice,"), std::string::npos) << "mentions are left without --erase-mentions";

  struct Refused {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--archive", "a.db", "--erase", "bob", "chan.weechatlog"}, "--erase works on the archive alone"},
      {{"--archive", "a.db", "--erase-mentions", "x"}, "give --erase NICK with it"},
      {{"--erase", "bob"}, "--erase requires --archive"},
  };
  // These runs come after the export checks, and each must end with status 1 and its own message.
  for (const Refused& r : refused) {
    Result got = importer(dir, r.args);
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find(r.says), std::string::npos) << got.err;
  }
}

TEST(Erase, MentionsReplacedAsWholeNicks) {
  // A nick is replaced only where no nick character touches it: ":" and "<" bound it, while "_",
  // "|" and letters do not. The two bytes before one alice are a UTF-8 é, which counts as a letter
  // too. That literal is split because "\xA9a" would be read as one hex escape.
  struct Case {
    const char* text;
    const char* out;  // "" for unchanged
  } cases[] = {
      {"hi alice", "hi [x]"},
      {"ALICE: look", "[x]: look"},
      {"<Alice> said so", "<[x]> said so"},
      {"malice alicex alice_", ""},
      {"alice and alice", "[x] and [x]"},
      {"alice|away", ""},
      {"\xC3\xA9"
       "alice",
       ""},
      {"bob_: hey", "[x]: hey"},
  };
  // The nicks are handed over already folded, so "Bob_" is found as "bob_" in the text.
  std::vector<std::string> nicks{import::irc_folded("alice"), import::irc_folded("Bob_")};
  for (const Case& c : cases) {
    std::string out;
    size_t n = import::replace_mentions(c.text, nicks, "[x]", out);
    // With no replacement, out is ignored and the count alone decides, so the expected "" stands
    // for unchanged text.
    EXPECT_EQ(n == 0 ? std::string() : out, c.out) << c.text;
  }
}

}  // namespace
}  // namespace loquax::test
