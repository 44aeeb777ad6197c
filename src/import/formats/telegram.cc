// The JSON export of one chat by Telegram's desktop client (result.json):
// "name", "type", "id", then "messages", each with an "id", a "type"
// ("message" or "service"), a "date" in the exporting machine's zone and,
// since 2021, a "date_unixtime". A message has "from" (the sender's display
// name, the nick here: the export names no account) and "from_id", its
// "text" a string or an array of strings and entities ({"type": "bold",
// "text": ...}); a forwarded message is the forwarder's, as "from" says
// ("forwarded_from" names the author). A service message has "actor" and
// an "action": "invite_members" and "join_group_by_link" are joins,
// "remove_members" parts or kicks, "edit_group_title" a topic change (a
// chat has no topic of its own), any other action a notice. The export
// flags no bots. A message without text that carries a sticker, a photo
// or a file is a line, its text the sticker's emoji or the kind of media.
// A message the client could not write out ({"type": "unsupported"}, its
// id alone) is left out. People are told apart by "from_id": two users of
// one display name stay apart (see Accounts).
#include "import/formats/json_export.h"
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

struct Message : JsonPaths<Message> {
  std::string id, type, date, unixtime, from, from_id, action, title, text, media;
  std::vector<std::string> members;

  void reset() {
    reset_paths();
    for (std::string* s : {&id, &type, &date, &unixtime, &from, &from_id, &action, &title, &text, &media}) s->clear();
    members.clear();
  }
  bool value(std::string_view path, Json, std::string_view s) {
    if (path == "text" || path == "text[]" || path == "text[].text") text.append(s);
    else if (path == "id") id.assign(s);
    else if (path == "type") type.assign(s);
    else if (path == "date") date.assign(s);
    else if (path == "date_unixtime") unixtime.assign(s);
    else if (path == "from" || path == "actor") from.assign(s);
    else if (path == "from_id" || path == "actor_id") from_id.assign(s);
    else if (path == "action") action.assign(s);
    else if (path == "title") title.assign(s);
    else if (path == "members[]" && members.size() < 1000) members.emplace_back(s);
    else if (path == "sticker_emoji") media.assign(s);
    else if (path == "photo" && media.empty()) media = "[photo]";
    else if (path == "file_name" && media.empty()) media.assign(s);
    else if (path == "media_type" && media.empty()) media = "[" + std::string(s) + "]";
    else if (path == "poll.question") media.assign(s);
    return true;
  }
};

class TelegramReader : public JsonExport {
 public:
  using JsonExport::JsonExport;

 protected:
  void head(const DocumentHead& top) override {
    channel_ = channel_of(top["name"]);
    room_ = "telegram " + std::string(top["id"]);
  }

  bool read(Event& e) override {
    for (;;) {
      if (member_ < m_.members.size()) {
        e = base_;
        id_.assign(m_.id).append("/").append(std::to_string(member_));  // an event a member, each its own
        e.id = id_;
        if (member_event(e, m_.members[member_++])) return true;
        continue;
      }
      if (!next_message(m_)) return false;
      e = Event{};
      if (m_.type == "unsupported") {
        leave_out("unsupported");
        continue;
      }
      int64_t seconds = 0;
      if (epoch_seconds(m_.unixtime, false, seconds)) {
        e.stamp = epoch_stamp(seconds);
      } else if (m_.date.empty()) {
        return unreadable("a date");
      } else if (read_iso_stamp(m_.date, state_, e.stamp) == 0) {
        return impossible_time(m_.date);
      }
      e.nick = accounts_.nick(m_.from_id, export_nick(m_.from, m_.from_id, nick_));
      if (e.nick.empty()) continue;
      e.id = m_.id;
      if (m_.type == "service") {
        if (service(e)) return true;
        continue;
      }
      e.kind = Kind::message;
      e.text = m_.text.find_first_not_of(" \t\r\n") == std::string::npos ? m_.media : m_.text;
      if (!e.text.empty()) return true;
      leave_out("empty");
    }
  }

 private:
  bool service(Event& e) {
    std::string_view action = m_.action;
    if (action == "invite_members" || action == "remove_members") {
      base_ = e;
      member_ = 0;
      return false;  // an event a member, from the next call on
    }
    if (action == "join_group_by_link" || action == "join_group_by_request") {
      e.kind = Kind::join;
      return true;
    }
    if (action == "left_group") {
      e.kind = Kind::part;
      return true;
    }
    if (action == "edit_group_title") {
      e.kind = Kind::topic;
      e.text = m_.title;
      return true;
    }
    text_.assign(e.nick);
    if (action == "pin_message") {
      text_ += " pinned a message";
    } else {
      text_ += ": ";
      for (char c : action) text_ += c == '_' ? ' ' : c;
    }
    e.kind = Kind::notice;
    e.text = text_;
    return true;
  }

  // A join of an invited member, a part of one who left, a kick of one
  // removed by another; false for a name that makes no nick.
  bool member_event(Event& e, std::string_view name) {
    std::string_view whom = export_nick(name, {}, other_);
    if (whom.empty()) return false;
    if (m_.action == "invite_members") {
      e.kind = Kind::join;
      e.nick = whom;
    } else if (whom == e.nick) {
      e.kind = Kind::part;
    } else {
      e.kind = Kind::kick;
      e.other = e.nick;
      e.nick = whom;
    }
    return true;
  }

  Message m_;
  Event base_;  // the service message whose members are handed out
  size_t member_ = SIZE_MAX;
  FileState state_;
  Accounts accounts_;
  std::string nick_, other_, text_, id_;
};

}  // namespace

bool fits_telegram(const JsonHead& head) {
  return !head.array && head.messages && head.has("name") && head.has("type") && head.has("id") &&
         !head.has("guild");
}

std::unique_ptr<ExportReader> open_telegram(std::unique_ptr<Input> in, const ExportOptions&, std::string& error) {
  return started<TelegramReader>(error, std::move(in));
}

}  // namespace loquax::import
