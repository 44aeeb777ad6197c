// The JSON of the most used Discord exporter: "guild" and "channel"
// objects, then "messages", each with an "id", a "type" ("Default",
// "Reply", "GuildMemberJoin", ...), a "timestamp" with its offset, the
// "content" as it stands after its last edit, the "author" (account
// "name", server "nickname", "isBot"), "attachments", "embeds",
// "stickers" and "mentions".
//
// The nick is the account name, which is unique and stays when a
// nickname changes; --aliases writes the nicknames, or anything else, as
// one person. A message without text that carries an attachment, an embed
// or a sticker is a line: the person posted it, a bridge relays it as a
// line, and its text is then its URLs (or the sticker's name). A message
// that carries nothing is left out.
#include "import/formats/json_export.h"
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

// The fields of one message that make its event.
struct Message : JsonPaths<Message> {
  std::string id, type, timestamp, content, author_id, author, mention, mention_id, extra, sticker;
  bool bot = false;
  bool has_author = false;

  void reset() {
    reset_paths();
    for (std::string* s : {&id, &type, &timestamp, &content, &author_id, &author, &mention, &mention_id, &extra,
                           &sticker}) {
      s->clear();
    }
    bot = has_author = false;
  }
  bool value(std::string_view path, Json kind, std::string_view text) {
    if (path.size() < 2) return true;
    switch (path[0]) {
      case 'i':
        if (path == "id") id.assign(text);
        break;
      case 't':
        if (path == "type") type.assign(text);
        else if (path == "timestamp") timestamp.assign(text);
        break;
      case 'c':
        if (path == "content") content.assign(text);
        break;
      case 'a':
        if (path == "author.name") {
          author.assign(text);
          has_author = true;
        } else if (path == "author.id") {
          author_id.assign(text);
        } else if (path == "author.isBot") {
          bot = kind == Json::yes;
        } else if (path == "attachments[].url") {
          add(text);
        }
        break;
      case 'e':
        if (path == "embeds[].url") add(text);
        break;
      case 'm':
        if (path == "mentions[].name" && mention.empty()) mention.assign(text);
        else if (path == "mentions[].id" && mention_id.empty()) mention_id.assign(text);
        break;
      case 's':
        if (path == "stickers[].name" && sticker.empty()) sticker.assign(text);
        break;
      default:
        break;
    }
    return true;
  }
  void add(std::string_view url) {
    if (url.empty()) return;
    if (!extra.empty()) extra += ' ';
    extra.append(url);
  }
};

class DiscordReader : public JsonExport {
 public:
  using JsonExport::JsonExport;

 protected:
  void head(const DocumentHead& top) override {
    channel_ = channel_of(top["channel.name"]);
    room_ = "discord " + std::string(top["channel.id"]);
  }

  bool read(Event& e) override {
    for (;;) {
      if (!next_message(m_)) return false;
      e = Event{};
      if (!m_.has_author || m_.timestamp.empty()) return unreadable("an author or a time");
      if (read_iso_stamp(m_.timestamp, state_, e.stamp) == 0) return impossible_time(m_.timestamp);
      e.nick = export_nick(m_.author, m_.author_id, nick_);
      if (e.nick.empty()) continue;
      e.id = m_.id;
      e.bot = m_.bot;
      if (of_kind(e)) return true;
    }
  }

 private:
  // The event of the message's type; false for a message left out.
  bool of_kind(Event& e) {
    std::string_view type = m_.type;
    if (type == "GuildMemberJoin") {
      e.kind = Kind::join;
      return true;
    }
    if (type == "RecipientAdd" || type == "RecipientRemove") {
      std::string_view whom = export_nick(m_.mention, m_.mention_id, other_);
      bool self = whom.empty() || whom == e.nick;
      if (type == "RecipientAdd") {
        e.kind = Kind::join;
        if (!self) e.nick = whom;
      } else if (self) {
        e.kind = Kind::part;
      } else {
        e.kind = Kind::kick;
        e.other = e.nick;
        e.nick = whom;
      }
      return true;
    }
    const char* notice = type == "ChannelPinnedMessage" ? " pinned a message"
                         : type == "Call"               ? " started a call"
                         : type == "ChannelIconChange"  ? " changed the channel icon"
                         : type == "ChannelNameChange"  ? " changed the channel name: "
                         : type == "ThreadCreated"      ? " started a thread: "
                                                        : nullptr;
    if (notice != nullptr) {
      text_.assign(e.nick).append(notice);
      if (text_.back() == ' ') text_.append(first_line(m_.content));
      e.kind = Kind::notice;
      e.text = text_;
      return true;
    }
    e.kind = Kind::message;
    e.text = m_.content;
    if (e.text.find_first_not_of(" \t\r\n") == std::string_view::npos) e.text = m_.extra;
    if (e.text.empty() && !m_.sticker.empty()) e.text = m_.sticker;
    return !e.text.empty();
  }

  static std::string_view first_line(std::string_view s) { return s.substr(0, s.find('\n')); }

  Message m_;
  FileState state_;
  std::string nick_, other_, text_;
};

}  // namespace

bool fits_discord(const JsonHead& head) {
  return !head.array && head.has("guild") && head.has("channel") && head.messages;
}

std::unique_ptr<ExportReader> open_discord(std::unique_ptr<Input> in, const ExportOptions&, std::string& error) {
  return started<DiscordReader>(error, std::move(in));
}

}  // namespace loquax::import
