// The readers of chat exports: a JSON document read a piece at a time
// whatever the blocks it comes in, the refusal of JSON that is no export,
// the CSV's dates and fields, the Slack zip, and the once-only rule.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "import/export.h"
#include "import/json_reader.h"
#include "import/once.h"
#include "support/fixture.h"

namespace loquax::import {
namespace {

// Bytes handed out at most n at a time, as a pipe may.
class Trickle : public Bytes {
 public:
  Trickle(std::string_view s, size_t n) : s_(s), n_(n) {}
  long read(char* to, size_t n) override {
    StringBytes part(s_.substr(0, std::min(n, n_)));
    long got = part.read(to, n);
    s_.remove_prefix(static_cast<size_t>(got));
    return got;
  }
  std::string error() const override { return ""; }

 private:
  std::string_view s_;
  size_t n_;
};

// Every scalar of an element, as "path=value".
struct Flat : JsonPaths<Flat> {
  std::string all;
  void reset() {
    reset_paths();
    all.clear();
  }
  bool value(std::string_view path, Json, std::string_view text) {
    all.append(path).append("=").append(text).append(";");
    return true;
  }
};

std::vector<std::string> elements(std::string_view doc, size_t chunk, std::string& error) {
  Trickle in(doc, chunk);
  JsonElements pieces(in);
  DocumentHead head;
  std::vector<std::string> got;
  if (!pieces.start(head)) {
    error = pieces.error();
    return got;
  }
  Flat flat;
  while (pieces.next(flat)) got.push_back(flat.all);
  error = pieces.error();
  return got;
}

// The items of an export as a reader of it hands them out.
class Items : public ExportReader {
 public:
  explicit Items(std::vector<Event> items) : items_(std::move(items)) {}

 protected:
  bool read(Event& e) override {
    if (next_ == items_.size()) return false;
    e = items_[next_++];
    return true;
  }

 private:
  std::vector<Event> items_;
  size_t next_ = 0;
};

Event item(Kind kind, std::string_view text, std::string_view id) {
  Event e;
  e.kind = kind;
  e.nick = "mira";
  e.text = text;
  e.id = id;
  return e;
}

// A message's text is one event a line, whatever ends its lines, its
// blank lines left out and each line after the first named apart; a text
// of one line is the event as read; other events keep their first line.
TEST(Exports, TextsAreCutIntoLines) {
  Items items({item(Kind::message, "one", "m1"), item(Kind::message, "", "m2"), item(Kind::message, " \t", "m3"),
               item(Kind::action, "\ntwo\r\n\r\nthree \n \rfour\r", "m4"), item(Kind::topic, "new\r\nold", "t1"),
               item(Kind::message, "five", "")});
  std::vector<std::string> got;
  for (Event e; items.next(e);) {
    got.push_back(std::string(kind_name(e.kind)) + " " + std::string(e.nick) + " [" + std::string(e.text) + "] " +
                  std::string(e.id));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"messages mira [one] m1", "actions mira [two] m4",
                                           "actions mira [three ] m4:2", "actions mira [four] m4:3",
                                           "topic changes mira [new] t1", "messages mira [five] "}));
  EXPECT_EQ(items.error(), "");
}

// A piece cut by the end of a block, anywhere (inside an escape, a
// surrogate pair, a number, a literal), is parsed again whole; one longer
// than the block grows it.
TEST(Exports, PiecesReadTheSameWhateverTheBlocks) {
  std::string doc = "\xEF\xBB\xBF{\"guild\": {\"id\": \"1\"}, \"messages\": [\n";
  for (int i = 0; i < 300; ++i) {
    doc += i == 0 ? "" : ",\n";
    doc += "{\"id\": " + std::to_string(1000 + i) + ", \"text\": \"caf\\u00e9 \\ud83d\\udc4d \\\"q\\\"\", "
           "\"ok\": true, \"no\": null, \"n\": -12.5e3, \"tags\": [\"a\", {\"b\": \"c\"}]}";
  }
  doc += ", {\"id\": 1, \"text\": \"" + std::string((size_t{1} << 20) + 77, 'x') + "\"}";
  doc += "\n], \"messageCount\": 301}\n";
  std::string error;
  std::vector<std::string> whole = elements(doc, doc.size(), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(whole.size(), 301u);
  EXPECT_EQ(whole[0], "id=1000;text=caf\xC3\xA9 \xF0\x9F\x91\x8D \"q\";ok=;no=;n=-12.5e3;tags[]=a;tags[].b=c;");
  EXPECT_EQ(whole[300].size(), 11 + (size_t{1} << 20) + 77);
  for (size_t chunk : {1, 7, 4093}) {
    SCOPED_TRACE(chunk);
    if (chunk == 1) {  // a byte at a time parses every piece again for each: a smaller document
      std::string small = doc.substr(0, doc.find(",\n{\"id\": 1010")) + "]}";
      std::vector<std::string> got = elements(small, 1, error);
      EXPECT_EQ(error, "");
      EXPECT_EQ(got, std::vector<std::string>(whole.begin(), whole.begin() + 10));
      continue;
    }
    EXPECT_EQ(elements(doc, chunk, error), whole);
    EXPECT_EQ(error, "");
  }
}

TEST(Exports, BrokenDocumentsStopWithWhereAndWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"messages\": [{\"a\": 1}, {\"a\": ", "not JSON (Invalid value.) at byte 30"},
      {"{\"messages\": [{\"a\": 1} {\"a\": 2}]}", "not JSON at byte 23: a comma or ']' expected after a message"},
      {"{\"messages\": [{\"a\": 1},", "the document ends inside its array of messages"},
      {"{\"messages\": 3}", "no array of messages in it"},
      {"{\"messages\": [" + std::string(100, '[') + "]", "objects or arrays nested more than 64 deep at byte 79"},
      {std::string("{\"messages\": [{\"a\": \"x\0y\"}]}", 29), "not JSON (Missing a closing quotation mark in string.) at byte 22"},
  };
  for (const auto& [doc, why] : cases) {
    std::string error;
    for (size_t chunk : {size_t{5}, doc.size()}) {
      elements(doc, chunk, error);
      EXPECT_EQ(error, why) << doc.substr(0, 40) << " in blocks of " << chunk;
    }
  }
}

// A run of loquax-import in dir.
test::Result import(const std::vector<std::string>& args, const std::string& dir) {
  test::Start start;
  start.program = "loquax-import";
  return test::run_loquax(args, dir, "", {}, start);
}

// JSON that no reader knows is refused with one line that says what it
// holds, status 1, and no log written.
TEST(Exports, JsonOfNoKnownExportIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"exporter\": \"ChatDump\", \"version\": \"3.1\", \"chats\": []}",
       "a JSON document of no known export (its keys: \"exporter\", \"version\", \"chats\"; exporter \"ChatDump\"; "
       "version \"3.1\") (the exports read: discord, discord-csv, matrix, telegram, slack, discord-html)"},
      {"{\"about\": \"Here is the data you requested.\", \"personal_information\": {}, \"chats\": {\"list\": []}}",
       "a Telegram export of a whole account, which is read a chat at a time: export the chat alone (its "
       "result.json) (the exports read: discord, discord-csv, matrix, telegram, slack, discord-html)"},
      {"[\n  {\"id\": \"C01\", \"name\": \"general\", \"created\": 1700000000}\n]",
       "a JSON array of no known export (its first element's keys: \"id\", \"name\", \"created\") (the exports "
       "read: discord, discord-csv, matrix, telegram, slack, discord-html)"},
      {"{\"guild\": {\"id\": \"1\"}, \"channel\": {}, \"messages\": [{\"id\": \"2\", \"content\": \"hi\"}]}",
       "a message without an author or a time at byte 51: not of a version of the export that loquax-import "
       "reads"},
      {"{\"guild\": {\"id\": \"1\"}, \"channel\": {}, \"messages\": [{\"id\": \"2\", \"timestamp\": "
       "\"0999-03-09T09:01:04Z\", \"author\": {\"name\": \"a\"}}]}",
       "a message at byte 51 whose time \"0999-03-09T09:01:04Z\" is no date of the years 1000 to 9999"},
      {"{\"guild\": {\"id\": \"1\"}, \"channel\": {}, \"messages\": [{\"id\": \"2\", \"content\": \"hi\", ",
       "not JSON (Missing a name for object member.) at byte 80"},
  };
  for (const auto& [doc, why] : cases) {
    test::TempDir dir;
    test::write_file(dir / "export.json", doc);
    test::Result r = import({"-o", "out.log", "export.json"}, dir.path());
    EXPECT_EQ(r.status, 1) << doc;
    EXPECT_EQ(r.err, "loquax-import: export.json: " + why + "\n");
    EXPECT_FALSE(test::file_exists(dir / "out.log"));
  }
}

TEST(Exports, ForcedFormatThatTheFileIsNot) {
  test::TempDir dir;
  test::write_file(dir / "room.json", "{\"room_name\": \"r\", \"export_date\": \"x\", \"messages\": []}");
  test::write_file(dir / "chan.log", "09:00 <alice> hi\n");
  test::Result r = import({"--format", "discord", "room.json", "chan.log"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "loquax-import: room.json: not a Discord export (JSON): a Matrix room export (JSON)\n"
            "loquax-import: chan.log: not a Discord export (JSON): its first line: \"09:00 <alice> hi\"\n");
  std::filesystem::create_directory(dir / "folder");
  r = import({"folder"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "loquax-import: folder: a folder that is no Slack export (no channels.json or users.json in it "
                   "or above it) (the exports read: discord, discord-csv, matrix, telegram, slack, discord-html)\n");
}

// The CSV's dates in each layout the exporter writes, its fields quoted
// with quotes and line feeds inside, its account names with and without a
// number.
TEST(Exports, DiscordCsvRecords) {
  test::TempDir dir;
  test::write_file(dir / "Proj - general [81234].csv",
                   "AuthorID,Author,Date,Content,Attachments,Reactions\r\n"
                   "\"5001\",\"jbloggs#1234\",\"2026-03-09T09:01:04.830+01:00\",\"hi, \"\"all\"\"\",\"\",\"\"\r\n"
                   "\"5002\",\"mira\",\"3/9/2026 9:02 PM\",\"two\nlines\",\"\",\"\"\r\n"
                   "\"5002\",\"mira\",\"09-Mar-26 12:03 AM\",\"\",\"https://cdn.example/a.png,https://cdn.example/b.png\",\"\"\r\n"
                   "5003,Old Timer#0420,2026-03-09T23:59:59Z,unquoted,,\r\n");
  test::Result r = import({"--date-order", "mdy", "Proj - general [81234].csv"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "--- Log opened Mon Mar 09 08:01:04 2026\n"
            "08:01 <jbloggs> hi, \"all\"\n"
            "21:02 <mira> two\n"
            "21:02 <mira> lines\n"
            "00:03 <mira> https://cdn.example/a.png https://cdn.example/b.png\n"
            "23:59 <Old_Timer> unquoted\n");
  test::write_file(dir / "bad.csv", "AuthorID,Author,Date,Content,Attachments,Reactions\n1,a,March 9th,hi,,\n");
  r = import({"bad.csv"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "loquax-import: bad.csv: record 2: a date not in ISO 8601 nor in \"4/20/2023 2:05 PM\" or "
                   "\"20-Apr-23 02:05 PM\": \"March 9th\"\n");
}

// A quoted field is read as bytes, not lines: one longer than a line the
// input keeps is read whole; one that never closes, cut by the end of the
// file or going on past the bound of a record, stops the export with one
// line, not taking the rest of the file as its text.
TEST(Exports, DiscordCsvQuotedFieldsAreBounded) {
  const std::string head =
      "AuthorID,Author,Date,Content,Attachments,Reactions\n"
      "\"1\",\"alice\",\"2026-03-09T09:01:04Z\",\"hello\",\"\",\"\"\n";
  const std::string cut = head + "\"2\",\"bob\",\"2026-03-09T09:02:00Z\",\"a message cut\nshort";
  const std::string endless = head + "\"2\",\"bob\",\"2026-03-09T09:02:00Z\",\"" + std::string(65 << 20, 'x');
  const std::string long_line = std::string(2 << 20, 'y');
  struct Row {
    const char* what;
    const std::string& csv;
    int status;
    std::string err;
  } rows[] = {
      {"cut", cut, 1,
       "loquax-import: chan.csv: a quoted field opened on line 3 never closes: the export ends inside it, cut short\n"},
      {"endless", endless, 1, "loquax-import: chan.csv: a record longer than 64 MiB from line 3, in a quoted field\n"},
      {"a quote closed early", head + "\"2\",\"bob\",\"2026-03-09T09:02:00Z\",\"say \"hi\" now\",\"\",\"\"\n", 1,
       "loquax-import: chan.csv: a stray quote on line 3: a field's quotes end before the field does\n"},
      {"a quote in a field not quoted", head + "2,bob,2026-03-09T09:02:00Z,say \"hi\",,\n", 1,
       "loquax-import: chan.csv: a stray quote on line 3: a quote inside a field not in quotes\n"},
  };
  test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::write_file(dir / "chan.csv", row.csv);
    test::Result r = import({"chan.csv"}, dir.path());
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
  }
  // The long line's record ends where it does, not in the next one's.
  test::write_file(dir / "chan.csv",
                   head + "\"2\",\"bob\",\"2026-03-09T09:02:00Z\",\"" + long_line +
                       "\",\"\",\"\"\n\"3\",\"carol\",\"2026-03-09T09:03:00Z\",\"after\",\"\",\"\"\n");
  test::Result r = import({"chan.csv"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("--- Log opened Mon Mar 09 09:01:04 2026\n09:01 <alice> hello\n09:02 <bob> yyyy"))
      << r.out.substr(0, 80);
  EXPECT_TRUE(r.out.ends_with("y\n09:03 <carol> after\n"))
      << r.out.substr(r.out.size() - std::min<size_t>(80, r.out.size()));
}

// A date of slashes is read in the order --date-order names, or that a
// date of the file tells, wherever in the file it stands; the records
// before it wait for it. A file that never tells is refused.
TEST(Exports, DiscordCsvDateOrder) {
  const std::string head = "AuthorID,Author,Date,Content,Attachments,Reactions\n";
  auto record = [](const char* date, const char* text) {
    return "\"1\",\"mira\",\"" + std::string(date) + "\",\"" + text + "\",\"\",\"\"\n";
  };
  const std::string untold = head + record("05/04/2023 14:05", "a") + record("2023-04-05T15:00:00Z", "b");
  const std::string told_late =
      head + record("05/04/2023 14:05", "a") + record("2023-04-05T15:00:00Z", "b") + record("20/04/2023 09:00", "c");
  const std::string us = head + record("04/05/2023 14:05", "a") + record("4/20/2023 2:07 PM", "b");
  struct Row {
    const char* what;
    std::string csv;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } rows[] = {
      {"untold", untold, {}, 1, "",
       "loquax-import: chan.csv: record 2: the date \"05/04/2023 14:05\" may be day or month first, and no date of "
       "the file tells which: name the order with --date-order dmy or mdy\n"},
      {"untold, named", untold, {"--date-order", "dmy"}, 0, "14:05 <mira> a\n15:00 <mira> b\n",
       "loquax-import: chan.csv: 2 messages\n"},
      {"told by a later date", told_late, {}, 0,
       "14:05 <mira> a\n15:00 <mira> b\n--- Day changed Thu Apr 20 2023\n09:00 <mira> c\n",
       "loquax-import: chan.csv: 3 messages\n"},
      {"told month first", us, {}, 0, "14:05 <mira> a\n--- Day changed Thu Apr 20 2023\n14:07 <mira> b\n",
       "loquax-import: chan.csv: 2 messages\n"},
  };
  test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::write_file(dir / "chan.csv", row.csv);
    std::vector<std::string> args = {"--tz", "UTC"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back("chan.csv");
    test::Result r = import(args, dir.path());
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
    // The lines, each run of days changed as its last.
    std::string out, day;
    for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
      end = r.out.find('\n', at);
      std::string line = r.out.substr(at, end - at + 1);
      if (line.starts_with("--- Day changed")) day = line;
      else if (!line.starts_with("--- Log opened")) out += std::exchange(day, "") + line;
    }
    if (row.status == 0) {
      EXPECT_EQ(out, row.out);
    }
  }
}

// The exporter's HTML and its JSON of one conversation give one log, with
// the bots or without: its groups' later messages, a reply's quote left
// out, the "(edited)" mark, emoji, an attachment alone, a notification.
TEST(Exports, DiscordHtmlReadsAsItsJsonTwin) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(LOQUAX_CASES) / "import_format_discord_html";
  for (std::vector<std::string> more : {std::vector<std::string>{}, {"--ignore-bots"}}) {
    std::vector<std::string> json = {"--tz", "UTC"}, html = json;
    json.insert(json.end(), more.begin(), more.end());
    html.insert(html.end(), more.begin(), more.end());
    json.push_back((folder / "twin.json").string());
    html.push_back((folder / "Proj - Text Channels - general [81234].html").string());
    test::Result from_json = import(json, "."), from_html = import(html, ".");
    EXPECT_EQ(from_json.status, 0) << from_json.err;
    EXPECT_EQ(from_html.status, 0) << from_html.err;
    EXPECT_GT(from_json.out.size(), 200u);
    EXPECT_EQ(from_html.out, from_json.out);
  }
}

// The zip archive Slack hands out reads as the folder it holds, whether
// the export lies at its top or in a folder of it.
TEST(Exports, SlackZipReadsAsItsFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(LOQUAX_CASES) / "import_format_slack" / "export";
  test::Result want = import({"--channel", "#general", folder.string()}, ".");
  ASSERT_EQ(want.status, 0) << want.err;
  for (std::string top : {"", "slack export Mar 9 2026/"}) {
    test::TempDir dir;
    int code = 0;
    zip_t* z = zip_open((dir / "export.zip").c_str(), ZIP_CREATE, &code);
    ASSERT_NE(z, nullptr);
    std::vector<std::string> keep;  // the buffers stay until the archive is written
    for (const auto& f : fs::recursive_directory_iterator(folder)) {
      if (!f.is_regular_file()) continue;
      keep.push_back(test::read_file(f.path()));
      zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
      ASSERT_GE(zip_file_add(z, (top + fs::relative(f.path(), folder).string()).c_str(), src, 0), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
    test::Result r = import({"--channel", "#general", "export.zip"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out);
    r = import({"export.zip"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "loquax-import: export.zip: a Slack export of 2 channels: name one with --channel (its "
                     "channels: general, random)\n");
  }
}

// An archive takes exports as it takes logs: the bridged channel's log
// written from it is the plain import's, and the same export given again,
// under another name, adds nothing.
TEST(Exports, ArchiveTakesExportsAndCountsEachMessageOnce) {
  namespace fs = std::filesystem;
  const fs::path bridged = fs::path(LOQUAX_CASES) / "import_bridge_irc_and_discord_export_counted_once";
  const std::string irc = (bridged / "irc.libera.#proj.weechatlog").string();
  const std::string discord = (bridged / "Proj - Text Channels - proj [81234].json").string();
  const std::string want = test::read_file((bridged / "expected" / "stdout").string());
  const std::vector<std::string> people = {"--bridge", "bridge", "--ignore-nick", "bridge", "--aliases",
                                           (bridged / "people.txt").string()};
  test::TempDir dir;
  fs::copy_file(discord, dir / "again.json");
  const std::vector<std::string> runs[] = {{irc, discord}, {dir / "again.json"}, {}};
  for (const auto& files : runs) {
    std::vector<std::string> args = people;
    args.insert(args.end(), {"--archive", "chan.archive"});
    args.insert(args.end(), files.begin(), files.end());
    test::Result r = import(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
  test::Result check = import({"--check", "--archive", "chan.archive"}, dir.path());
  EXPECT_NE(check.out.find(", 2 sources, 25 events"), std::string::npos) << check.out;
}

// --export jsonl counts each message once across the platforms, as the
// log written of the same run does: a line of JSON a line of the log.
TEST(Exports, JsonLinesCountEachMessageOnce) {
  namespace fs = std::filesystem;
  const fs::path bridged = fs::path(LOQUAX_CASES) / "import_bridge_irc_and_discord_export_counted_once";
  std::vector<std::string> args = {"--bridge", "bridge", "--ignore-nick", "bridge", "--aliases", "people.txt",
                                   "irc.libera.#proj.weechatlog", "Proj - Text Channels - proj [81234].json"};
  test::Result log = import(args, bridged.string());
  args.insert(args.begin(), {"--export", "jsonl"});
  test::Result json = import(args, bridged.string());
  ASSERT_EQ(json.status, 0) << json.err;
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  size_t said = count(json.out, "\"kind\":\"message\"") + count(json.out, "\"kind\":\"action\"");
  EXPECT_EQ(said, count(log.out, "> ") + count(log.out, "  * "));
  EXPECT_EQ(said, 13u);
}

// Copies of a message from two sides within the window are one; from one
// side, or further apart, or once taken, they are messages of their own.
TEST(Exports, OnceTakesOneCopyFromTheOtherSide) {
  struct Step {
    int64_t t;
    int side;
    Kind kind;
    std::string nick, text;
    bool kept;
  };
  const Step steps[] = {
      {1000, 0, Kind::message, "mira", "+1", true},
      {1001, 0, Kind::message, "mira", "+1", true},      // the same side: said twice
      {1003, 1, Kind::message, "mira", "+1", false},     // the bridged copy of the first
      {1004, 1, Kind::message, "mira", "+1", false},     // and of the second
      {1005, 1, Kind::message, "mira", "+1", true},      // a third: none left to be a copy of
      {1006, 2, Kind::message, "tom", "hi", true},
      {1006 + Once::kWindow + 1, 0, Kind::message, "tom", "hi", true},  // too late to be a copy
      {1200, 0, Kind::action, "jb", "shrugs", true},
      {1201, 1, Kind::message, "jb", "_shrugs_", false},  // a bridge's action
      {1202, 1, Kind::message, "Jb", "shrugs", true},     // another nick, and no action
  };
  Once once;
  for (const Step& s : steps) {
    Event e;
    e.kind = s.kind;
    e.nick = s.nick;
    e.text = s.text;
    EXPECT_EQ(once.first(e, s.t, s.side, ""), s.kept) << s.t;
  }
  EXPECT_EQ(once.by_text(), 3);
  Event e;
  e.kind = Kind::join;
  e.nick = "mira";
  e.id = "$ev1";
  EXPECT_TRUE(once.first(e, 2000, 1, "matrix !r"));
  EXPECT_FALSE(once.first(e, 2000, 1, "matrix !r"));  // an overlapping export
  EXPECT_TRUE(once.first(e, 2000, 1, "matrix !other"));
  EXPECT_EQ(once.by_id(), 1);
}

}  // namespace
}  // namespace loquax::import
