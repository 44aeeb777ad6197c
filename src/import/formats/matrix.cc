// The JSON room export of the most used Matrix client: "room_name",
// "room_creator", "topic", "export_date", "exported_by", then "messages",
// the room's events as the server sends them: "type", "sender", "event_id",
// "room_id", "origin_server_ts" in milliseconds, "content", and for state
// events "state_key" and "unsigned.prev_content".
//
// m.room.message is a message (m.emote an action, m.notice, which bots and
// bridged notices send, a notice that credits nobody, as on IRC; a file's
// body is its name); edits (m.replace) and redacted events are left out,
// and a reply's quote of the message it answers. m.room.member events are
// joins, parts, kicks (a leave or ban by another) and nick changes (a new
// display name); m.room.topic a topic change. The nick is the display name
// the member events give, or the user id's local part before any; two
// users of one display name stay apart (see Accounts, the tag their
// local part). An event the exporting client could not decrypt
// (m.bad.encrypted, "** Unable to decrypt: ... **") is left out.
#include <unordered_map>

#include "import/formats/json_export.h"
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

struct Event_ : JsonPaths<Event_> {
  std::string type, sender, id, room, ts, state_key, msgtype, body, membership, displayname, reason, topic,
      prev_membership, prev_displayname, rel_type;
  bool redacted = false, reply = false, has_displayname = false;

  void reset() {
    reset_paths();
    for (std::string* s : {&type, &sender, &id, &room, &ts, &state_key, &msgtype, &body, &membership, &displayname,
                           &reason, &topic, &prev_membership, &prev_displayname, &rel_type}) {
      s->clear();
    }
    redacted = reply = has_displayname = false;
  }
  bool begin(std::string_view path, bool) {
    if (path == "unsigned.redacted_because" || path == "redacted_because") redacted = true;
    return true;
  }
  bool value(std::string_view path, Json kind, std::string_view s) {
    if (path.starts_with("content.")) {
      std::string_view key = path.substr(8);
      if (key == "body") body.assign(s);
      else if (key == "msgtype") msgtype.assign(s);
      else if (key == "membership") membership.assign(s);
      else if (key == "displayname") {
        displayname.assign(s);
        has_displayname = kind == Json::string;
      } else if (key == "reason") reason.assign(s);
      else if (key == "topic") topic.assign(s);
      else if (key == "m.relates_to.rel_type") rel_type.assign(s);
      else if (key == "m.relates_to.m.in_reply_to.event_id") reply = true;
      return true;
    }
    if (path == "type") type.assign(s);
    else if (path == "sender") sender.assign(s);
    else if (path == "event_id") id.assign(s);
    else if (path == "room_id") room.assign(s);
    else if (path == "origin_server_ts") ts.assign(s);
    else if (path == "state_key") state_key.assign(s);
    else if (path == "unsigned.prev_content.membership" || path == "prev_content.membership") prev_membership.assign(s);
    else if (path == "unsigned.prev_content.displayname" || path == "prev_content.displayname") {
      prev_displayname.assign(s);
    }
    return true;
  }
};

// "alice" of "@alice:example.org".
std::string_view local_part(std::string_view user) {
  if (!user.empty() && user[0] == '@') user.remove_prefix(1);
  return user.substr(0, user.find(':'));
}

// The body of a reply without the quote of what it answers: its lines
// that start with "> ", and the empty line after them.
std::string_view without_quote(std::string_view body) {
  while (body.starts_with(">")) {
    size_t lf = body.find('\n');
    if (lf == std::string_view::npos) return {};
    body.remove_prefix(lf + 1);
  }
  if (body.starts_with("\n")) body.remove_prefix(1);
  return body;
}

class MatrixReader : public JsonExport {
 public:
  using JsonExport::JsonExport;

 protected:
  void head(const DocumentHead& top) override {
    channel_ = channel_of(top["room_name"]);
  }

  bool read(Event& e) override {
    for (;;) {
      if (!next_message(m_)) return false;
      if (m_.redacted || m_.type.empty()) continue;
      e = Event{};
      int64_t seconds = 0;
      if (!epoch_seconds(m_.ts, true, seconds) || m_.sender.empty()) return unreadable("a sender or a time");
      if (room_.empty() && !m_.room.empty()) room_ = "matrix " + m_.room;
      e.stamp = epoch_stamp(seconds);
      e.id = m_.id;
      if (of_type(e)) return true;
    }
  }

 private:
  // The nick of a user: the display name known, or the id's local part.
  std::string_view nick_of(const std::string& user, std::string& out) {
    auto known = names_.find(user);
    if (known != names_.end()) return known->second;
    return accounts_.nick(user, export_nick(local_part(user), {}, out), local_part(user));
  }

  bool of_type(Event& e) {
    if (m_.type == "m.room.message" || m_.type == "m.sticker") {
      if (m_.rel_type == "m.replace") return false;  // an edit: the message counts once
      if (m_.msgtype == "m.bad.encrypted") {
        leave_out("undecryptable");
        return false;
      }
      e.nick = nick_of(m_.sender, nick_);
      e.text = m_.reply ? without_quote(m_.body) : std::string_view(m_.body);
      if (e.nick.empty() || e.text.empty()) return false;
      if (m_.msgtype == "m.emote") {
        e.kind = Kind::action;
      } else if (m_.msgtype == "m.notice") {
        text_ = '-';  // not assign("-"), which GCC 12 takes for an overlapping copy (-Wrestrict)
        text_.append(e.nick).append("- ").append(e.text.substr(0, e.text.find('\n')));
        e.kind = Kind::notice;
        e.text = text_;
      } else {
        e.kind = Kind::message;
      }
      return true;
    }
    if (m_.type == "m.room.topic") {
      e.kind = Kind::topic;
      e.nick = nick_of(m_.sender, nick_);
      e.text = m_.topic;
      return !e.nick.empty();
    }
    if (m_.type == "m.room.member") return member(e);
    if (m_.type == "m.room.encrypted") leave_out("undecryptable");
    return false;
  }

  bool member(Event& e) {
    const std::string& user = m_.state_key.empty() ? m_.sender : m_.state_key;
    // A copy: the name known may change below.
    before_.assign(!m_.prev_displayname.empty() ? export_nick(m_.prev_displayname, local_part(user), nick_)
                                                : nick_of(user, nick_));
    std::string_view before = before_;
    bool was_in = m_.prev_membership == "join";
    if (m_.membership == "join") {
      std::string_view now = m_.has_displayname ? export_nick(m_.displayname, local_part(user), other_)
                                                : export_nick(local_part(user), {}, other_);
      if (now.empty()) return false;
      std::string& known = names_[user];
      known.assign(accounts_.nick(user, now, local_part(user)));
      if (!was_in) {
        e.kind = Kind::join;
        e.nick = known;
        return true;
      }
      if (before.empty() || before == known) return false;  // an avatar changed, or nothing
      e.kind = Kind::nick;
      e.nick = before;
      e.other = known;
      return true;
    }
    if ((m_.membership != "leave" && m_.membership != "ban") || !was_in || before.empty()) return false;
    e.nick = before;
    e.text = m_.reason;
    if (m_.sender == user) {
      e.kind = Kind::part;
      return true;
    }
    e.other = nick_of(m_.sender, other_);
    e.kind = Kind::kick;
    return !e.other.empty();
  }

  Event_ m_;
  std::unordered_map<std::string, std::string> names_;  // user id, nick
  Accounts accounts_;
  std::string nick_, other_, text_, before_;
};

}  // namespace

bool fits_matrix(const JsonHead& head) {
  return !head.array && head.messages && head.has("room_name") && (head.has("export_date") || head.has("exported_by"));
}

std::unique_ptr<ExportReader> open_matrix(std::unique_ptr<Input> in, const ExportOptions&, std::string& error) {
  return started<MatrixReader>(error, std::move(in));
}

}  // namespace loquax::import
