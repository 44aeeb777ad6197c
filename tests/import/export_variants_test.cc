// Each variant of an export that its writer produces, as a small document
// shaped as the writer writes it, and the log it reads as.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax::import {
namespace {

// Runs loquax-import in dir, so a test can name its files relatively and the messages on standard
// error hold the bare name, such as "result.json", and no temporary path.
test::Result import_in(const std::vector<std::string>& args, const std::string& dir) {
  test::Start start;
  start.program = "loquax-import";
  return test::run_loquax(args, dir, "", {}, start);
}

// The log's lines after its "--- Log opened" line.
std::string body(const std::string& log) {
  // A log without the opening line comes back unchanged. An opening line with no line feed also
  // comes back whole: find gives npos, and npos + 1 wraps to 0.
  return log.starts_with("--- Log opened") ? log.substr(log.find('\n') + 1) : log;
}

// A Discord export of messages, each an object's inside, with the fields
// every message carries.
std::string discord(const std::vector<std::string>& messages) {
  // The guild and channel are the same for each document, so a variant differs by its messages
  // alone.
  std::string doc =
      "{\"guild\": {\"id\": \"70001\", \"name\": \"Proj\"}, \"channel\": {\"id\": \"81234\", \"type\": "
      "\"GuildTextChat\", \"name\": \"general\"}, \"messages\": [";
  for (size_t k = 0; k < messages.size(); ++k) {
    // The comma goes before each message but the first, since JSON allows none after the last. The
    // braces and the empty lists are added here, so a message passed in must hold neither.
    doc += (k == 0 ? "\n{" : ",\n{") + messages[k] +
           ", \"attachments\": [], \"stickers\": [], \"reactions\": [], \"mentions\": []}";
  }
  return doc + "\n], \"messageCount\": " + std::to_string(messages.size()) + "}\n";
}

// One Discord message: its id, type, minute of 09:MM, author and content.
std::string dm(int id, const std::string& type, int minute, const std::string& author_id, const std::string& name,
               const std::string& discriminator, const std::string& content, const std::string& more = "") {
  // Room for the 29 characters of a stamp with a two-digit minute and its terminating zero.
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "2026-03-09T09:%02d:00.000+00:00", minute);
  return "\"id\": \"" + std::to_string(id) + "\", \"type\": \"" + type + "\", \"timestamp\": \"" + stamp +
         "\", \"isPinned\": false, \"content\": \"" + content + "\", \"author\": {\"id\": \"" + author_id +
         "\", \"name\": \"" + name + "\", \"discriminator\": \"" + discriminator + "\", \"nickname\": \"" + name +
         "\", \"isBot\": false}" + (more.empty() ? ", \"embeds\": []" : ", " + more);
}

// Each message is the inside of an object and needs no field in common with the others, so a
// variant can write one by hand, as the unsupported one without a date is.
std::string telegram(const std::vector<std::string>& messages) {
  std::string doc = "{\n \"name\": \"Proj chat\",\n \"type\": \"private_supergroup\",\n \"id\": 1234567,\n \"messages\": [";
  for (size_t k = 0; k < messages.size(); ++k) doc += (k == 0 ? "\n  {" : ",\n  {") + messages[k] + "}";
  return doc + "\n ]\n}\n";
}

// Here text is a whole JSON value, quotes included, unlike the content of dm(): Telegram writes
// either a string or an array of strings and styled pieces, and the variants pass both.
std::string tm(int id, int minute, const std::string& from, const std::string& from_id, const std::string& text) {
  // The time is given twice and both must agree: 1773046800 is 2026-03-09 09:00:00 UTC, so minute
  // 3 gives "09:03:00" and 1773046980. The minute must stay within 0 to 59, or the two part.
  return "\"id\": " + std::to_string(id) + ", \"type\": \"message\", \"date\": \"2026-03-09T09:" +
         (minute < 10 ? "0" : "") + std::to_string(minute) + ":00\", \"date_unixtime\": \"" +
         std::to_string(1773046800 + 60 * minute) + "\", \"from\": \"" + from + "\", \"from_id\": \"" + from_id +
         "\", \"text\": " + text;
}

std::string matrix(const std::vector<std::string>& events) {
  // The room's name is what the expected joins show as the channel, "#Proj".
  std::string doc =
      "{\"room_name\": \"Proj\", \"room_creator\": \"@mira:example.org\", \"topic\": \"\", \"export_date\": "
      "\"09/03/2026\", \"exported_by\": \"@mira:example.org\", \"messages\": [";
  for (size_t k = 0; k < events.size(); ++k) doc += (k == 0 ? "\n{" : ",\n{") + events[k] + "}";
  return doc + "\n]}\n";
}

// The content is a whole JSON object, so the caller picks the msgtype. The event holds only the
// sender's user id: the name shown in the log has to come from a member() event.
std::string mx(const std::string& id, int minute, const std::string& sender, const std::string& content) {
  // Matrix counts in milliseconds: minute 1 is 1773046860000. The LL keeps the product from
  // overflowing a 32-bit int.
  return "\"type\": \"m.room.message\", \"sender\": \"" + sender + "\", \"event_id\": \"" + id +
         "\", \"room_id\": \"!r:example.org\", \"origin_server_ts\": " +
         std::to_string((1773046800LL + 60 * minute) * 1000) + ", \"content\": " + content;
}

// A user's own join, sender and state_key being the same. It ties the user id to a display name,
// so it stands before that user's messages in the list.
std::string member(const std::string& id, int minute, const std::string& user, const std::string& name) {
  return "\"type\": \"m.room.member\", \"sender\": \"" + user + "\", \"state_key\": \"" + user +
         "\", \"event_id\": \"" + id + "\", \"room_id\": \"!r:example.org\", \"origin_server_ts\": " +
         std::to_string((1773046800LL + 60 * minute) * 1000) +
         ", \"content\": {\"membership\": \"join\", \"displayname\": \"" + name + "\"}";
}

struct Variant {
  const char* what;
  const char* file;
  std::string doc;
  // The expected log as body() returns it, without the opening line.
  std::string out;
  // Left empty, standard error is not compared, and the row checks just the status and the log.
  std::string err = "";
};

TEST(ExportVariants, EachReadsAsItsLog) {
  const Variant variants[] = {
      {"discord: accounts of one name stay apart, an old number as their tag", "d.json",
       discord({dm(1, "Default", 1, "5001", "alex", "1234", "first"), dm(2, "Default", 2, "5002", "alex", "9999", "second"),
                dm(3, "Default", 3, "5003", "Deleted User", "0000", "gone"),
                dm(4, "Default", 4, "5004000123", "Deleted User", "0000", "gone too"),
                dm(5, "Default", 5, "5001", "alex", "1234", "first again")}),
       "09:01 <alex> first\n09:02 <alex#9999> second\n09:03 <Deleted_User> gone\n09:04 <Deleted_User#0123> gone too\n"
       "09:05 <alex> first again\n"},
      {"discord: notifications without the exporter's fallback texts, numbered kinds as notices", "d.json",
       discord({dm(1, "ThreadCreated", 1, "5001", "mira", "0", "Started a thread.", "\"contentRaw\": \"release plans\", \"embeds\": []"),
                dm(2, "ThreadCreated", 2, "5001", "mira", "0", "Started a thread."),
                dm(3, "ChannelPinnedMessage", 3, "5001", "mira", "0", "Pinned a message."),
                dm(4, "12", 4, "5001", "mira", "0", "Proj News #announcements"),
                dm(5, "24", 5, "5002", "tom", "0", "",
                   "\"embeds\": [{\"title\": \"\", \"url\": null, \"description\": \"a word AutoMod keeps out\"}]"),
                dm(6, "8", 6, "5002", "tom", "0", "")}),
       "09:01 -!- mira started a thread: release plans\n09:02 -!- mira started a thread\n"
       "09:03 -!- mira pinned a message\n09:04 -!- mira: Proj News #announcements\n"
       "09:05 -!- tom: a word AutoMod keeps out\n09:06 -!- tom (a notification of kind 8)\n"},
      {"discord: a forward is the forwarder's line; an embed without URL gives its title", "d.json",
       discord({dm(1, "Default", 1, "5001", "mira", "0", "",
                   "\"embeds\": [], \"reference\": {\"type\": \"Forward\", \"messageId\": \"77\"}, \"forwardedMessage\": "
                   "{\"timestamp\": \"2026-03-01T10:00:00+00:00\", \"timestampEdited\": null, \"content\": \"the "
                   "forwarded text\", \"attachments\": [], \"embeds\": []}"),
                dm(2, "Default", 2, "5002", "tom", "0", "",
                   "\"embeds\": [{\"title\": \"Build 2.4 passed\", \"url\": null, \"description\": \"all green\"}]"),
                dm(3, "Default", 3, "5002", "tom", "0", "")}),
       "09:01 <mira> the forwarded text\n09:02 <tom> Build 2.4 passed\n"},
      {"discord: a lone surrogate and a byte of no character are U+FFFD", "d.json",
       discord({dm(1, "Default", 1, "5001", "mira", "0", "cut \\ud83d here"),
                dm(2, "Default", 2, "5001", "mira", "0", "low \\udc4d and \\ud83d\\u0041 \xFF")}),
       "09:01 <mira> cut \xEF\xBF\xBD here\n09:02 <mira> low \xEF\xBF\xBD and \xEF\xBF\xBD" "A \xEF\xBF\xBD\n"},
      {"telegram: an unsupported message is left out; two users of one name stay apart", "result.json",
       telegram({tm(1, 1, "Anna", "user1110001", "\"hi\""), "\"id\": 2, \"type\": \"unsupported\"",
                 tm(3, 3, "Anna", "user2220456", "[\"hi \", {\"type\": \"bold\", \"text\": \"Anna\"}]"),
                 tm(4, 4, "Anna", "user1110001", "\"\"")}),
       "09:01 <Anna> hi\n09:03 <Anna#0456> hi Anna\n",
       "loquax-import: result.json: 2 messages; left out: 1 unsupported, 1 empty\n"},
      {"matrix: undecryptable events left out; two users of one name stay apart", "room.json",
       matrix({member("$1", 0, "@anna:example.org", "Anna"), member("$2", 0, "@anna2:example.org", "Anna"),
               mx("$3", 1, "@anna:example.org", "{\"msgtype\": \"m.text\", \"body\": \"hello\"}"),
               mx("$4", 2, "@anna2:example.org", "{\"msgtype\": \"m.bad.encrypted\", \"body\": \"** Unable to decrypt: "
                                                 "The sender's device has not sent us the keys for this message. **\"}"),
               mx("$5", 3, "@anna2:example.org", "{\"msgtype\": \"m.text\", \"body\": \"hello too\"}")}),
       "09:00 -!- Anna [] has joined #Proj\n09:00 -!- Anna#anna2 [] has joined #Proj\n09:01 <Anna> hello\n"
       "09:03 <Anna#anna2> hello too\n",
       "loquax-import: room.json: 2 messages, 2 joins; left out: 1 undecryptable\n"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    // A directory of its own for each row, as several rows use the same file name.
    test::TempDir dir;
    test::write_file(dir / v.file, v.doc);
    // With the zone fixed to UTC, the stamps of 09:MM print as 09:MM whatever the zone of the
    // machine.
    test::Result r = import_in({"--tz", "UTC", v.file}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(body(r.out), v.out);
    if (!v.err.empty()) {
      EXPECT_EQ(r.err, v.err);  // the summary: what was left out, by rule
    }
  }
}

// A Slack bot's post all in attachments is a line, left out with
// --ignore-bots; an integration added is a notice.
TEST(ExportVariants, SlackBotPostsOfAttachments) {
  test::TempDir dir;
  // The layout of a Slack export: the lists of users and channels at the top, and a folder named
  // after each channel with a file a day.
  std::filesystem::create_directories(dir / "export/dev");
  // Messages hold only the id U01; the "mira" of the expected lines is looked up here.
  test::write_file(dir / "export/users.json",
                   "[{\"id\": \"U01\", \"name\": \"mira\", \"is_bot\": false}]\n");
  // One channel only, so the import needs no --channel to choose.
  test::write_file(dir / "export/channels.json", "[{\"id\": \"C01\", \"name\": \"dev\"}]\n");
  // The ts values are seconds since the epoch, 1773046860 being 09:01 UTC. The bot's text is
  // empty, so its line has to come from the attachment's fallback, and the link "<address|github>"
  // is expected as its address alone.
  test::write_file(
      dir / "export/dev/2026-03-09.json",
      "[\n{\"type\": \"message\", \"subtype\": \"bot_add\", \"user\": \"U01\", \"bot_id\": \"B01\", \"text\": "
      "\"added an integration to this channel: <https://proj.slack.com/services/B01|github>\", \"ts\": "
      "\"1773046860.000100\"},\n"
      "{\"type\": \"message\", \"subtype\": \"bot_message\", \"text\": \"\", \"username\": \"github\", \"bot_id\": "
      "\"B01\", \"attachments\": [{\"fallback\": \"[proj] 2 new commits pushed to main\", \"pretext\": \"[proj]\", "
      "\"id\": 1}], \"ts\": \"1773046920.000200\"},\n"
      "{\"type\": \"message\", \"user\": \"U01\", \"text\": \"thanks\", \"ts\": \"1773046980.000300\"}\n]\n");
  test::Result r = import_in({"--tz", "UTC", "export"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body(r.out), "09:01 -!- mira added an integration to this channel: https://proj.slack.com/services/B01\n"
                   "09:02 <github> [proj] 2 new commits pushed to main\n09:03 <mira> thanks\n");
  // The notice goes too, though its user is mira: like the bot's post, it carries a bot_id.
  r = import_in({"--tz", "UTC", "--ignore-bots", "export"}, dir.path());
  EXPECT_EQ(body(r.out), "09:03 <mira> thanks\n");
}

}  // namespace
}  // namespace loquax::import
