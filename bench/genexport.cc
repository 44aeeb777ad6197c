// Renders a synthetic chat export of about SIZE bytes, for the benchmarks
// of loquax-import's export readers:
//
//   genexport --layout discord|discord-csv|discord-html|matrix|telegram [--size SIZE] > file
//   genexport --layout slack --out-dir DIR [--size SIZE]
//
// Each layout is written as its exporter writes it (indented JSON with
// every field of a message, one message every few seconds from fifty
// people), so that the bytes per message are those of a real export.
// SIZE takes K, M and G suffixes (default 100M). The same seed gives the
// same export.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Every random choice draws from this one state, which starts at a fixed value and has no option
// to change it. Adding, removing or moving a draw therefore changes all the output that follows
// it.
uint64_t state = 0x9E3779B97F4A7C15ull;
uint64_t next() {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// Gives 0 to n-1. n must be positive: zero would divide by zero, and a negative n would turn into
// a huge modulus.
int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

// A word listed twice, such as "the" or "it", comes up twice as often. The quoted word makes each
// layout's escaping work, and "café" adds bytes outside ASCII. The escaping loops below cover just
// what these words need, so a new word holding a control character, & or < would need more of
// them.
const char* const kWords[] = {"the", "build", "is", "red", "again", "on", "arm64", "I", "think", "it", "was",
                              "the", "linker", "cache", "release", "notes", "are", "in", "wiki", "ok", "thanks",
                              "for", "looking", "at", "this", "café", "ship", "it", "tomorrow", "maybe", "lol",
                              "can", "you", "check", "https://example.org/x", "\"quoted\"", "why", "not", ":)"};

std::string text() {
  std::string t;
  // Three to sixteen words. The count is drawn once, before the first word.
  for (int n = 3 + below(14); n > 0; --n) {
    if (!t.empty()) t += ' ';
    t += kWords[below(sizeof kWords / sizeof kWords[0])];
  }
  return t;
}

// s as a JSON string's inside.
std::string json(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Only the quote and the backslash are escaped, so "quoted" with its quotes grows from 8 bytes
    // to 10. The bytes of UTF-8 letters pass through unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Formats t in UTC, whatever the machine's time zone, and appends tail as it is: 1672531200 with
// an empty tail gives 2023-01-01T00:00:00. The first ten characters are the date, which slack()
// cuts out to name its files.
std::string iso(int64_t t, const char* tail) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  gmtime_r(&tt, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf) + tail;
}

// Does not own f: whoever opened the file closes it.
struct Out {
  FILE* f;
  // Counts the bytes handed to put, headers included. The layouts compare it with the wanted size
  // to know when to stop.
  uint64_t bytes = 0;
  void put(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    bytes += s.size();
  }
};

int64_t clock_now = 1672531200;  // 2023-01-01
// Moves the shared clock on by 1 to 20 seconds and returns the new time, so no two messages have
// the same second and times only grow. Call it once per message and keep the result if the time is
// written more than once.
int64_t tick() { return clock_now += 1 + below(20); }

void discord(Out& o, uint64_t size) {
  o.put("{\n  \"guild\": {\n    \"id\": \"70001\",\n    \"name\": \"Bench\",\n    \"iconUrl\": \"https://cdn.discordapp.com/icons/70001/a.png\"\n  },\n"
        "  \"channel\": {\n    \"id\": \"81234\",\n    \"type\": \"GuildTextChat\",\n    \"categoryId\": \"1\",\n    \"category\": \"Text Channels\",\n"
        "    \"name\": \"general\",\n    \"topic\": null\n  },\n  \"dateRange\": {\n    \"after\": null,\n    \"before\": null\n  },\n"
        "  \"exportedAt\": \"2024-01-01T00:00:00.000+00:00\",\n  \"messages\": [\n");
  // The size is tested before a message, never inside one, so the output passes SIZE by at most
  // one message and the closing lines. A SIZE smaller than the header gives an empty but
  // well-formed list.
  for (uint64_t i = 0; o.bytes < size; ++i) {
    // Drawn once and used for all the author's fields, so that they agree: 7 gives id 5007, name
    // user7 and nickname User 7.
    int who = below(50);
    // The comma goes before each message but the first, which leaves none after the last, where
    // JSON forbids it.
    o.put(std::string(i == 0 ? "" : ",\n") + "    {\n      \"id\": \"" + std::to_string(100000000000 + i) +
          "\",\n      \"type\": \"Default\",\n      \"timestamp\": \"" + iso(tick(), ".123+00:00") +
          "\",\n      \"timestampEdited\": null,\n      \"callEndedTimestamp\": null,\n      \"isPinned\": false,\n"
          "      \"content\": \"" + json(text()) + "\",\n      \"author\": {\n        \"id\": \"" + std::to_string(5000 + who) +
          "\",\n        \"name\": \"user" + std::to_string(who) + "\",\n        \"discriminator\": \"0000\",\n"
          "        \"nickname\": \"User " + std::to_string(who) + "\",\n        \"color\": \"#1ABC9C\",\n        \"isBot\": false,\n"
          "        \"roles\": [\n          {\n            \"id\": \"1\",\n            \"name\": \"member\",\n            \"color\": null,\n"
          "            \"position\": 1\n          }\n        ],\n        \"avatarUrl\": \"https://cdn.discordapp.com/avatars/" +
          std::to_string(5000 + who) + "/a1b2c3.png?size=512\"\n      },\n      \"attachments\": [],\n      \"embeds\": [],\n"
          "      \"stickers\": [],\n      \"reactions\": [],\n      \"mentions\": [],\n      \"inlineEmojis\": []\n    }");
  }
  o.put("\n  ],\n  \"messageCount\": 0\n}\n");
}

void discord_csv(Out& o, uint64_t size) {
  o.put("AuthorID,Author,Date,Content,Attachments,Reactions\n");
  while (o.bytes < size) {
    int who = below(50);
    std::string t = text();
    std::string quoted;
    // CSV writes a quote inside a quoted field as two quotes. Both arms build a std::string so
    // that the conditional has a single type.
    for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    o.put("\"" + std::to_string(5000 + who) + "\",\"user" + std::to_string(who) + "\",\"" + iso(tick(), ".123+00:00") +
          "\",\"" + quoted + "\",\"\",\"\"\n");
  }
}

// The exporter's HTML: its head (the style sheet cut short), then groups
// of one to four messages of one author, each message's id a snowflake of
// its time.
void discord_html(Out& o, uint64_t size) {
  // The chatlog div opened at the end of this head stays open through all the groups and is closed
  // by the last put of the function.
  o.put("<!DOCTYPE html>\n<html lang=\"en\">\n\n<head>\n    <title>Bench - general</title>\n    <meta charset=\"utf-8\">\n"
        "    <meta name=\"viewport\" content=\"width=device-width\">\n    <style>\n        .chatlog__message-group {\n"
        "            margin-bottom: 1rem;\n        }\n    </style>\n</head>\n<body>\n\n<div class=\"chatlog\">\n");
  // Tested once per group, so the output can pass SIZE by up to four messages.
  while (o.bytes < size) {
    int who = below(50);
    std::string user = std::to_string(5000 + who), name = "user" + std::to_string(who);
    o.put("<div class=\"chatlog__message-group\">\n");
    for (int k = 0, n = 1 + below(4); k < n; ++k) {
      // Milliseconds since the start of 2015, Discord's epoch, above 22 low bits left at zero. A
      // clock of 1672531201 gives 252460801123 before the shift. Ids are unique and rising because
      // each tick adds at least a second, and the unsigned 64-bit type has ample room for the
      // shifted value.
      uint64_t id = (static_cast<uint64_t>(tick()) * 1000 + 123 - 1420070400000ull) << 22;
      std::string ids = std::to_string(id), t = text(), html;
      for (char c : t) html += c == '"' ? std::string("&quot;") : std::string(1, c);
      o.put("    <div id=\"chatlog__message-container-" + ids + "\" class=\"chatlog__message-container \" data-message-id=\"" +
            ids + "\">\n        <div class=\"chatlog__message\">\n                <div class=\"chatlog__message-aside\">\n");
      // Only the first message of a group names its author, so a reader has to carry the author
      // over to the others. Both branches must close the aside div and open the primary one, since
      // the put after them closes the primary, message and container divs for either.
      if (k == 0) {
        // The visible time is the same constant for every message. The clock's time is found only
        // in the id.
        o.put("                        <img class=\"chatlog__avatar\" src=\"https://cdn.discordapp.com/avatars/" + user +
              "/a1b2c3.png?size=512\" alt=\"Avatar\" loading=\"lazy\">\n                </div>\n"
              "                <div class=\"chatlog__message-primary\">\n                        <div class=\"chatlog__header\">\n"
              "                            <span class=\"chatlog__author\" style=\"color: rgb(26, 188, 156)\" title=\"" + name +
              "\" data-user-id=\"" + user + "\">User " + std::to_string(who) +
              "</span>\n                            <span class=\"chatlog__timestamp\"><a href=\"#chatlog__message-container-" +
              ids + "\">01/01/2023 00:00</a></span>\n                        </div>\n");
      } else {
        o.put("                        <div class=\"chatlog__short-timestamp\" title=\"01/01/2023 00:00\">00:00</div>\n"
              "                </div>\n                <div class=\"chatlog__message-primary\">\n");
      }
      o.put("                        <div class=\"chatlog__content chatlog__markdown\">\n"
            "                                <span class=\"chatlog__markdown-preserve\"><!--wmm:ignore-->" + html +
            "<!--/wmm:ignore--></span>\n                        </div>\n                </div>\n        </div>\n    </div>\n");
    }
    o.put("</div>\n");
  }
  o.put("\n</div>\n\n<div class=\"postamble\">\n    <div class=\"postamble__entry\">Exported</div>\n</div>\n\n</body>\n</html>\n");
}

void matrix(Out& o, uint64_t size) {
  o.put("{\n  \"room_name\": \"bench\",\n  \"room_creator\": \"user0\",\n  \"topic\": \"\",\n  \"export_date\": \"01/01/2024\",\n"
        "  \"exported_by\": \"user0\",\n  \"messages\": [\n");
  for (uint64_t i = 0; o.bytes < size; ++i) {
    int who = below(50);
    int64_t t = tick();
    // The server time is in milliseconds: a tick of 1672531205 is written as 1672531205123. The
    // running number i keeps the transaction and event ids distinct.
    o.put(std::string(i == 0 ? "" : ",\n") + "    {\n      \"type\": \"m.room.message\",\n      \"room_id\": \"!bench:example.org\",\n"
          "      \"sender\": \"@user" + std::to_string(who) + ":example.org\",\n      \"content\": {\n        \"msgtype\": \"m.text\",\n"
          "        \"body\": \"" + json(text()) + "\"\n      },\n      \"origin_server_ts\": " + std::to_string(t * 1000 + 123) +
          ",\n      \"unsigned\": {\n        \"age\": 123456,\n        \"transaction_id\": \"m" + std::to_string(i) +
          "\"\n      },\n      \"event_id\": \"$" + std::to_string(i) + "abcdefghijklmnopqrstuvwxyz012345\",\n"
          "      \"user_id\": \"@user" + std::to_string(who) + ":example.org\",\n      \"age\": 123456\n    }");
  }
  o.put("\n  ]\n}\n");
}

void telegram(Out& o, uint64_t size) {
  o.put("{\n \"name\": \"bench\",\n \"type\": \"private_supergroup\",\n \"id\": 1801234567,\n \"messages\": [\n");
  for (uint64_t i = 0; o.bytes < size; ++i) {
    int who = below(50);
    int64_t t = tick();
    // Kept in a variable because the message holds it twice, as text and as its single entity. A
    // second call of text() would give other words.
    std::string body = json(text());
    // The date and date_unixtime fields give the same instant, the first as UTC without a zone
    // mark.
    o.put(std::string(i == 0 ? "" : ",\n") + "  {\n   \"id\": " + std::to_string(i + 1) + ",\n   \"type\": \"message\",\n"
          "   \"date\": \"" + iso(t, "") + "\",\n   \"date_unixtime\": \"" + std::to_string(t) + "\",\n   \"from\": \"User " +
          std::to_string(who) + "\",\n   \"from_id\": \"user" + std::to_string(1000 + who) + "\",\n   \"text\": \"" + body +
          "\",\n   \"text_entities\": [\n    {\n     \"type\": \"plain\",\n     \"text\": \"" + body + "\"\n    }\n   ]\n  }");
  }
  o.put("\n ]\n}\n");
}

void slack(const std::string& dir, uint64_t size) {
  ::mkdir(dir.c_str(), 0755);
  ::mkdir((dir + "/general").c_str(), 0755);
  // The user and channel lists are written through Outs of their own and do not count towards
  // size.
  Out lists{std::fopen((dir + "/users.json").c_str(), "w")};
  lists.put("[\n");
  // Must cover each author the message loop can draw: below(50) there gives U1000 to U1049, the
  // same ids as here.
  for (int who = 0; who < 50; ++who) {
    lists.put(std::string(who == 0 ? "" : ",\n") + "    {\n        \"id\": \"U" + std::to_string(1000 + who) +
              "\",\n        \"name\": \"user" + std::to_string(who) + "\",\n        \"real_name\": \"User " +
              std::to_string(who) + "\",\n        \"is_bot\": false\n    }");
  }
  lists.put("\n]\n");
  std::fclose(lists.f);
  Out channels{std::fopen((dir + "/channels.json").c_str(), "w")};
  channels.put("[\n    {\n        \"id\": \"C01GEN\",\n        \"name\": \"general\"\n    }\n]\n");
  std::fclose(channels.f);
  uint64_t total = 0;
  while (total < size) {
    // The day is that of the earliest time the next message can have, one second on. With the
    // clock at 23:59:59 the new file is thus named after the following day.
    std::string day = iso(clock_now + 1, "").substr(0, 10);
    Out o{std::fopen((dir + "/general/" + day + ".json").c_str(), "w")};
    o.put("[\n");
    // Stops when the next second falls on another date or when the size is reached. In the first
    // case the outer loop opens a later day's file, in the second it ends too, so no file is
    // opened twice and overwritten.
    for (bool first = true; iso(clock_now + 1, "").substr(0, 10) == day && total + o.bytes < size; first = false) {
      int who = below(50);
      int64_t t = tick();
      // The fraction of ts is constant. The whole seconds alone keep the stamps distinct.
      o.put(std::string(first ? "" : ",\n") + "    {\n        \"client_msg_id\": \"" + std::to_string(next()) +
            "\",\n        \"type\": \"message\",\n        \"text\": \"" + json(text()) + "\",\n        \"user\": \"U" +
            std::to_string(1000 + who) + "\",\n        \"ts\": \"" + std::to_string(t) + ".000200\",\n"
            "        \"team\": \"T01\",\n        \"user_team\": \"T01\",\n        \"source_team\": \"T01\"\n    }");
    }
    o.put("\n]\n");
    // Added after the closing bracket, so the total includes each file's brackets.
    total += o.bytes;
    std::fclose(o.f);
  }
}

// Accepts fractions, so 1.5K is 1536. Only the first character after the number counts: 10MB reads
// as 10M, an unknown suffix means plain bytes, and text without a number gives 0.
uint64_t parse_size(const char* s) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  switch (*end) {
    case 'K': case 'k': v *= 1024; break;
    case 'M': case 'm': v *= 1024 * 1024; break;
    case 'G': case 'g': v *= 1024.0 * 1024 * 1024; break;
    default: break;
  }
  return static_cast<uint64_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  std::string layout = "discord", out_dir;
  uint64_t size = 100 << 20;
  // Options are read as pairs of name and value. A repeated option takes its last value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--layout") layout = argv[i + 1];
    else if (a == "--size") size = parse_size(argv[i + 1]);
    else if (a == "--out-dir") out_dir = argv[i + 1];
    else {
      std::fprintf(stderr, "genexport: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  Out o{stdout};
  if (layout == "discord") discord(o, size);
  else if (layout == "discord-csv") discord_csv(o, size);
  else if (layout == "discord-html") discord_html(o, size);
  else if (layout == "matrix") matrix(o, size);
  else if (layout == "telegram") telegram(o, size);
  else if (layout == "slack" && !out_dir.empty()) slack(out_dir, size);
  else {
    // Also reached by the slack layout without a directory, since that layout writes several files
    // and cannot go to standard output.
    std::fprintf(stderr, "genexport: unknown layout %s (slack needs --out-dir)\n", layout.c_str());
    return 2;
  }
  // The last buffered output may reach the file only here, so a failure such as a full disk shows
  // in the exit status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
