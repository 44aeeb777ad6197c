// The JSON of the most used Discord exporter: "guild" and "channel"
// objects, then "messages", each with an "id", a "type" ("Default",
// "Reply", "GuildMemberJoin", ...), a "timestamp" with its offset, the
// "content" as it stands after its last edit, the "author" (account
// "name", server "nickname", "isBot"), "attachments", "embeds",
// "stickers" and "mentions".
//
// The nick is the account name, which is unique and stays when a
// nickname changes; --aliases writes the nicknames, or anything else, as
// one person. Accounts are told apart by "author.id": deleted accounts
// ("Deleted User") and the names shared before 2023 ("alex#1234",
// "alex#9999") stay apart (see Accounts). A type the exporter has no name
// for is written as its number: those of 1 to 18 are the platform's
// notifications, and later ones (24, AutoMod's) too, notices all. A
// notification's "content" is the exporter's fallback text ("Started a
// thread."); "contentRaw" holds what the platform sent (the thread's name).
// A forward ("forwardedMessage", since 2026) is the forwarder's message of
// the forwarded text; an embed without URL gives its title or description.
// A message carries the server nickname as its other, by which the people
// match it to a bridge's copy on IRC. A message all in underscores
// ("_shrugs_") is what /me writes: an action. A text with attachments
// carries their URLs as its host, by which Once matches a relay's copy
// that posts them apart or after the text. A message without text that
// carries an attachment, an embed or a sticker is a line: the person posted it, a bridge relays it as a
// line, and its text is then its URLs (or the sticker's name). A message
// that carries nothing is left out.
#include "import/formats/json_export.h"
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

// The fields of one message that make its event.
struct Message : JsonPaths<Message> {
  std::string id, type, timestamp, content, raw, author_id, author, discriminator, nickname, mention, mention_id,
      extra, attached, sticker, embed_text, forwarded;
  bool bot = false;
  bool has_author = false;

  void reset() {
    reset_paths();
    for (std::string* s : {&id, &type, &timestamp, &content, &raw, &author_id, &author, &discriminator, &nickname,
                           &mention, &mention_id, &extra, &attached, &sticker, &embed_text, &forwarded}) {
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
        else if (path == "contentRaw") raw.assign(text);
        break;
      case 'f':
        if (path == "forwardedMessage.content") forwarded.assign(text);
        else if (path == "forwardedMessage.attachments[].url" || path == "forwardedMessage.embeds[].url") add(text);
        break;
      case 'a':
        if (path == "author.name") {
          author.assign(text);
          has_author = true;
        } else if (path == "author.id") {
          author_id.assign(text);
        } else if (path == "author.discriminator") {
          discriminator.assign(text);
        } else if (path == "author.nickname") {
          nickname.assign(text);
        } else if (path == "author.isBot") {
          bot = kind == Json::yes;
        } else if (path == "attachments[].url") {
          add(text);
          if (!text.empty()) attached.append(attached.empty() ? "" : " ").append(text);
        }
        break;
      case 'e':
        if (path == "embeds[].url") add(text);
        else if ((path == "embeds[].title" || path == "embeds[].description") && embed_text.empty()) {
          embed_text.assign(text);
        }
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
      std::string_view tag = m_.discriminator;
      e.nick = accounts_.nick(m_.author_id, e.nick, tag == "0000" || tag == "0" ? std::string_view{} : tag);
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
                         : numbered(type)               ? ": "
                                                        : nullptr;
    if (notice != nullptr) {
      text_.assign(e.nick).append(notice);
      if (text_.back() == ' ') {
        std::string_view what = first_line(!m_.raw.empty() ? m_.raw : unfallen(m_.content));
        if (what.empty() && numbered(type)) what = first_line(m_.embed_text);
        if (!what.empty()) {
          text_.append(what);
        } else {
          text_.resize(text_.size() - 2);  // its ": "
          if (numbered(type)) text_.append(" (a notification of kind ").append(type).append(")");
        }
      }
      e.kind = Kind::notice;
      e.text = text_;
      return true;
    }
    e.kind = Kind::message;
    e.text = m_.content;
    if (blank(e.text)) e.text = m_.forwarded;
    if (blank(e.text)) e.text = m_.extra;
    if (e.text.empty() && !m_.sticker.empty()) e.text = m_.sticker;
    if (e.text.empty()) e.text = m_.embed_text;
    if (e.text.empty()) leave_out("empty");
    std::string_view t = e.text;
    if (t.size() >= 3 && t.front() == '_' && t.back() == '_' && t[1] != '_' && t[t.size() - 2] != '_' &&
        t.find('\n') == std::string_view::npos) {
      e.kind = Kind::action;
      e.text = t.substr(1, t.size() - 2);
    }
    if (std::string_view nickname = export_nick(m_.nickname, {}, nickname_); nickname != e.nick) e.other = nickname;
    if (e.text.data() != m_.extra.data()) e.host = m_.attached;  // a text with its files, which a relay may post apart
    return !e.text.empty();
  }

  static bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }
  static std::string_view first_line(std::string_view s) { return s.substr(0, s.find('\n')); }
  // A type written as its number, which the exporter names none of.
  static bool numbered(std::string_view type) {
    return !type.empty() && type.find_first_not_of("0123456789") == std::string_view::npos;
  }
  // The content of a notification without the exporter's fallback text,
  // which says again what the notice says: "" for a text of its own, the
  // new name of "Changed the channel name: NAME".
  static std::string_view unfallen(std::string_view content) {
    for (std::string_view fallback : {"Started a thread.", "Pinned a message.", "Changed the channel icon.",
                                      "Started a call.", "Joined the server."}) {
      if (content == fallback) return {};
    }
    if (content.starts_with("Started a call lasting ")) return {};
    constexpr std::string_view kName = "Changed the channel name: ";
    if (content.starts_with(kName)) return content.substr(kName.size());
    return content;
  }

  Message m_;
  FileState state_;
  Accounts accounts_;
  std::string nick_, other_, text_, nickname_;
};

}  // namespace

bool fits_discord(const JsonHead& head) {
  return !head.array && head.has("guild") && head.has("channel") && head.messages;
}

std::unique_ptr<ExportReader> open_discord(std::unique_ptr<Input> in, const ExportOptions&, std::string& error) {
  return started<DiscordReader>(error, std::move(in));
}

}  // namespace loquax::import
