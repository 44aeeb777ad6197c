/*
 * Turns each stored event into one JSON object on a line of its own. open() sets up the conversion
 * to UTF-8 and has to succeed before write() meets an event that is not UTF-8; write() builds the
 * object in a local buffer and appends it to the output once complete.
 */
#include "import/export_jsonl.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "base/civil_days.h"

namespace loquax::import {

namespace {

// The names of the kinds in the objects, which the schema fixes.
std::string_view kind_key(Kind kind) {
  // Indexed by the value of Kind, so the order here must follow that enum.
  static const std::string_view kKeys[kKinds] = {"message", "action", "join",  "part",    "quit",
                                                 "kick",    "nick",   "topic", "mode",    "notice",
                                                 "other",   "session", "date", "blank",   "unknown"};
  return kKeys[static_cast<int>(kind)];
}

// "2026-01-12T09:05:07Z"
std::string iso_time(int64_t instant) {
  // Second 32707 of a day gives 32707 / 3600 = 9, 545 % 60 = 5 and 32707 % 60 = 7, so
  // "T09:05:07Z".
  int32_t second = second_of_day(instant);
  char text[24];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", second / 3600, second / 60 % 60, second % 60);
  return iso_date(day_of(instant)) + text;
}

}  // namespace

bool JsonLines::open(const std::string& from_charset, std::string& error) {
  return to_utf8_.open("UTF-8", from_charset, error);
}

void JsonLines::write(const StoredEvent& e, std::string_view source) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto key = [&](const char* k) { w.Key(k); };
  auto text = [&](std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  // Text of a line that was not UTF-8, in UTF-8 as JSON wants it.
  size_t piece = 0;
  // Each converted field takes the next of pieces_, which has room for exactly the five passed
  // here: nick, other, channel, host and text. A sixth needs a larger array.
  auto field = [&](std::string_view s) {
    if (e.utf8 || is_ascii(s)) return text(s);
    pieces_[piece].assign(to_utf8_.convert_piece(s, false));
    text(pieces_[piece++]);
  };
  w.StartObject();
  key("v");
  w.Int(kExportVersion);
  key("time");
  // Without a date, instant is written as it stands under "second_of_day", and "time" is null.
  if (e.undated) {
    w.Null();
    key("second_of_day");
    w.Int64(e.instant);
  } else {
    std::string when = iso_time(e.instant);
    text(when);
  }
  key("seconds");
  w.Bool(e.seconds);
  key("kind");
  text(kind_key(e.kind));
  if (!e.nick.empty()) key("nick"), field(e.nick);
  if (!e.other.empty()) key("other"), field(e.other);
  if (e.mark != 0 && e.mark != ' ') key("mark"), text(std::string_view(&e.mark, 1));
  if (!e.channel.empty()) key("channel"), field(e.channel);
  if (!e.host.empty()) key("host"), field(e.host);
  key("text");
  // The key is there for every kind, with an empty string for those without text.
  field(has_text(e.kind) ? e.text : std::string_view{});
  if (!e.id.empty()) key("id"), text(e.id);
  if (e.bot) key("bot"), w.Bool(true);
  key("source");
  text(source);
  w.EndObject();
  out_.append(std::string_view(buffer.GetString(), buffer.GetSize()));
  out_.append("\n");
}

}  // namespace loquax::import
