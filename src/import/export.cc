/*
 * Works out which known export a file or folder holds, and supplies the helpers its reader needs
 * to turn messages into events. sniff_export settles on an entry of kExports or a refusal, and
 * refusal_of words the outcome for the user. ExportReader::next then takes messages from read()
 * and hands them out line by line, keeping the unfinished rest of a message between calls. The
 * remaining functions turn accounts, names and times of an export into distinct nicks, channels
 * and UTC stamps.
 */
#include "import/export.h"
#include "import/formats/toolkit.h"

#include <sys/stat.h>

#include <cstring>

#include "base/civil_days.h"
#include "base/layout.h"
#include "import/input.h"
#include "import/json_reader.h"
#include "import/people.h"

namespace loquax::import {

namespace {

// The order counts: sniff_export takes the first entry whose fits accepts the head, and
// platform_of derives its numbers from the positions. An entry with a null fits is not JSON and
// needs its own test in sniff_export.
const ExportFormat kExports[] = {
    {"discord", "Discord export (JSON)", fits_discord, open_discord},
    {"discord-csv", "Discord export (CSV)", nullptr, open_discord_csv},
    {"matrix", "Matrix room export (JSON)", fits_matrix, open_matrix},
    {"telegram", "Telegram chat export (result.json)", fits_telegram, open_telegram},
    {"slack", "Slack export", fits_slack_day, open_slack},
    {"discord-html", "Discord export (HTML)", nullptr, open_discord_html},
};

// Keys that name the program that wrote a document and its version.
constexpr std::string_view kMakerKeys[] = {"exporter", "generator", "app",    "application", "tool",
                                           "client",   "format",    "schema", "version",     "exporter_version"};

// "a JSON document of no known export (its keys: "a", "b"; version "3")".
std::string what_holds(const JsonHead& head) {
  if (head.has("chats") && (head.has("personal_information") || head.has("about"))) {
    return "a Telegram export of a whole account, which is read a chat at a time: export the chat alone "
           "(its result.json)";
  }
  std::string what = head.array ? "a JSON array of no known export" : "a JSON document of no known export";
  std::string keys, makers;
  for (const auto& [key, value] : head.keys) {
    // The limit is tested before a key is added, so the list can run past 120 bytes by one key.
    // Later keys still go through the maker test below.
    if (keys.size() < 120) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    for (std::string_view maker : kMakerKeys) {
      if (key == maker && !value.empty() && value[0] != '{' && value[0] != '[') {
        makers += "; " + key + " \"" + value + "\"";
      }
    }
  }
  if (!keys.empty()) what += std::string(head.array ? " (its first element's keys: " : " (its keys: ") + keys + makers + ")";
  else if (!makers.empty()) what += " (" + makers.substr(2) + ")";
  return what;
}

}  // namespace

namespace {

// Where the first line of a text ends: at its first line feed or carriage
// return, else at its end. Two scans of the library's, not a loop a byte:
// this is on every message.
size_t line_end(std::string_view text) {
  // memchr must not be given the null pointer that an empty view may hold.
  if (text.empty()) return 0;
  auto* lf = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
  size_t end = lf != nullptr ? static_cast<size_t>(lf - text.data()) : text.size();
  // Searching only before the line feed makes the earlier of the two win: "a\r\nb" ends at 1, not
  // 2.
  auto* cr = static_cast<const char*>(std::memchr(text.data(), '\r', end));
  return cr != nullptr ? static_cast<size_t>(cr - text.data()) : end;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// A text is cut at its line ends into events of one line each (the writer
// leaves out zero bytes); a text of one line, most of them, is handed out
// as it was read.
bool ExportReader::next(Event& e) {
  for (;;) {
    while (!rest_.empty()) {
      size_t end = line_end(rest_);
      std::string_view line = rest_.substr(0, end);
      // Drops one line end character. After "\r\n" the rest starts with the line feed, which gives
      // an empty line that the blank test skips.
      rest_ = end < rest_.size() ? rest_.substr(end + 1) : std::string_view{};
      if (blank(line)) continue;
      e = message_;
      e.text = line;
      // The first line that isn't blank keeps the message's id and later ones get a number, so ids
      // stay distinct: "a\n\nb" with id 7 gives 7 and 7:2, since blank lines are not counted.
      if (line_++ > 0 && !e.id.empty()) {
        line_id_.assign(e.id).append(":").append(std::to_string(line_));
        e.id = line_id_;
      }
      return true;
    }
    // Reached only once rest_ is used up: rest_ and message_ are views into what the last read()
    // gave, which must last until then.
    if (!read(e)) return false;
    size_t end = line_end(e.text);
    // Other kinds keep just their first line, and are handed out even when it is empty.
    if (e.kind != Kind::message && e.kind != Kind::action) {
      e.text = e.text.substr(0, end);
      return true;
    }
    if (end == e.text.size()) {
      if (blank(e.text)) continue;
      return true;
    }
    message_ = e;
    rest_ = e.text;
    line_ = 0;
  }
}

void ExportReader::leave_out(std::string_view why) {
  for (auto& [what, count] : left_out_) {
    if (what == why) {
      ++count;
      return;
    }
  }
  left_out_.emplace_back(why, 1);
}

// The first account seen with a nick owns it plain; a later one gets a suffix. The result may be a
// view of out_, which the next call overwrites.
std::string_view Accounts::nick(std::string_view account, std::string_view nick, std::string_view tag) {
  if (account.empty() || nick.empty()) return nick;
  auto found = owner_.find(nick);
  if (found == owner_.end()) {
    owner_.emplace(nick, account);
    return nick;
  }
  if (found->second == account) return nick;
  // Longer tails of the id while the name so tagged is another's.
  for (size_t digits = 4;; digits += 2) {
    // The tag is tried once, then tails of the id. Without a tag, account 123456 wanting a taken
    // "bob" becomes bob#3456, or bob#123456 if that is another's too.
    std::string_view suffix = !tag.empty() ? tag : account.substr(account.size() - std::min(digits, account.size()));
    tag = {};
    const size_t most = kNickMax;
    // Shortens the nick so that it, the "#" and the suffix fit in kNickMax. The comparison keeps
    // the unsigned subtraction from wrapping when the suffix alone is too long.
    size_t keep = std::min(nick.size(), most > suffix.size() + 1 ? most - suffix.size() - 1 : 0);
    out_.assign(nick.substr(0, keep)).append("#").append(suffix);
    auto owner = owner_.find(out_);
    if (owner == owner_.end()) owner = owner_.emplace(out_, account).first;
    // Reaching the id's length ends the loop whoever owns the name, as no longer tail is left to
    // try.
    if (owner->second == account || digits >= account.size()) return out_;
  }
}

std::span<const ExportFormat> exports() { return kExports; }

const ExportFormat* find_export(std::string_view name) {
  for (const ExportFormat& f : kExports) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string export_names() {
  std::string names;
  for (const ExportFormat& f : kExports) {
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

// Formats of one platform share the number of its first entry: "discord-csv" and "discord" both
// give 1, "matrix" gives 3. An unknown name gives 0.
int platform_of(std::string_view name) {
  std::string_view platform = name.substr(0, name.find('-'));
  for (size_t k = 0; k < std::size(kExports); ++k) {
    if (kExports[k].name.substr(0, kExports[k].name.find('-')) == platform) return static_cast<int>(k) + 1;
  }
  return 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Sniffed sniff_export(const std::string& path, std::string_view head, bool at_end) {
  Sniffed s;
  bool zip = head.substr(0, 4) == std::string_view("PK\x03\x04", 4);
  if (zip || is_folder(path)) {
    // Set for zips, folders, CSV and HTML as well, so it does not promise that the bytes are JSON.
    s.json = true;
    s.zip = zip;
    if (sniff_slack(path, zip, s.refusal)) s.format = find_export("slack");
    return s;
  }
  std::string_view first = head.substr(0, head.find('\n'));
  // A byte order mark or a carriage return left on the line would spoil the comparison with the
  // CSV header.
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (is_discord_csv_header(first)) {
    s.json = true;
    s.format = find_export("discord-csv");
    return s;
  }
  if (is_discord_html(head)) {
    s.json = true;
    s.format = find_export("discord-html");
    return s;
  }
  JsonHead h;
  if (!read_json_head(head, at_end, h)) return s;
  s.json = true;
  for (const ExportFormat& f : kExports) {
    if (f.fits != nullptr && f.fits(h)) {
      s.format = &f;
      return s;
    }
  }
  // A document that parsed but matched nothing is described by its keys; any other error is passed
  // on as it stands.
  s.refusal = h.error.empty() || h.error == "no array of messages in it" ? what_holds(h) : h.error;
  return s;
}

std::string refusal_of(const Sniffed& found, const ExportFormat* forced) {
  // Comparing addresses is enough, since formats found by name or by sniffing point into the same
  // table.
  if (found.format != nullptr && (forced == nullptr || found.format == forced)) return "";
  std::string what = found.format != nullptr ? "a " + std::string(found.format->what) : found.refusal;
  if (forced != nullptr) return "not a " + std::string(forced->what) + ": " + what;
  return what + " (the exports read: " + export_names() + ")";
}

std::string_view export_nick(std::string_view name, std::string_view fallback, std::string& out) {
  if (name_as_nick(name, out) || name_as_nick(fallback, out)) return out;
  out.clear();
  return {};
}

Stamp epoch_stamp(int64_t seconds) {
  Stamp s;
  s.day = day_of(seconds);
  s.second = second_of_day(seconds);
  s.zoned = true;
  return s;
}

bool epoch_seconds(std::string_view s, bool milliseconds, int64_t& seconds) {
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  // Sixteen digits at most keep v far below the int64_t limit. Anything after the dot is dropped
  // unchecked, and a sign fails the digit test.
  if (whole.empty() || whole.size() > 16) return false;
  int64_t v = 0;
  for (char c : whole) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  seconds = milliseconds ? v / 1000 : v;
  // Years 1000 to 9999, as the dates of logs.
  return seconds < 253402300800;
}

std::string channel_of(std::string_view name) {
  if (name.empty()) return "";
  std::string c = name[0] == '#' ? "" : "#";
  // The cast matters where char is signed: bytes of UTF-8 letters would count as negative and turn
  // into underscores. "general chat" becomes "#general_chat".
  for (char ch : name) c += ch == ' ' || static_cast<unsigned char>(ch) < 0x20 ? '_' : ch;
  return c;
}

std::string unreadable_message(std::string_view what, uint64_t offset) {
  return "a message without " + std::string(what) + " at byte " + std::to_string(offset) +
         ": not of a version of the export that loquax-import reads";
}

std::string impossible_time_message(std::string_view time, uint64_t offset) {
  return "a message at byte " + std::to_string(offset) + " whose time \"" + std::string(time.substr(0, 40)) +
         "\" is no date of the years 1000 to 9999";
}

}  // namespace loquax::import
