// The HTML of the most used Discord exporter (its default, dark or light
// theme alike; each part of a partitioned export is a whole document of
// its own), read with libxml2's HTML parser as a stream of elements, never
// as a tree: the same events as its JSON twin.
//
// Each message is a "chatlog__message-container" with its "data-message-id",
// a Discord snowflake that holds its time to the millisecond: the time
// written beside it is in the exporting machine's locale and zone, and is
// not read. The first message of a group of one author carries the
// "chatlog__author" (its "title" the account name, "name#1234" before
// unique names, "data-user-id" the account) and a bot's "chatlog__author-tag";
// the messages after it in the group are that author's. A message's text is
// its "chatlog__content" without the "(edited)" mark, custom emoji as their
// alt text; without text, the URLs of its attachments, else an embed's
// title. A system notification carries its author and a
// "chatlog__system-notification-content" in English: joins, leaving,
// members added and removed, pins, calls, thread starts and name changes
// read as the JSON's types do; any other is a notice of its text.
#include <libxml/HTMLparser.h>

#include <cstring>
#include <deque>

#include "import/export.h"
#include "import/formats/toolkit.h"
#include "import/input.h"

namespace loquax::import {

namespace {

// Whether the class attribute value holds the class name among its words.
bool has_class(const char* value, std::string_view name) {
  if (value == nullptr) return false;
  std::string_view v = value;
  for (size_t at = 0; (at = v.find(name, at)) != std::string_view::npos; at += name.size()) {
    bool starts = at == 0 || v[at - 1] == ' ';
    bool ends = at + name.size() == v.size() || v[at + name.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

const char* attribute(const xmlChar** attrs, const char* name) {
  for (size_t k = 0; attrs != nullptr && attrs[k] != nullptr; k += 2) {
    if (std::strcmp(reinterpret_cast<const char*>(attrs[k]), name) == 0) {
      return attrs[k + 1] != nullptr ? reinterpret_cast<const char*>(attrs[k + 1]) : "";
    }
  }
  return nullptr;
}

// Blanks as one space, none at the ends.
std::string squeezed(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Without blank lines or blanks at its ends: the template's indentation
// around the text.
std::string_view trimmed(std::string_view s) {
  size_t start = s.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(" \t\r\n") - start + 1);
}

// One message as the document holds it.
struct Message {
  std::string id, name, account, text, urls, embed, system;
  bool bot = false, is_system = false;
};

// Where a text being read goes: its element's depth and its field.
struct Capture {
  int depth = -1;
  std::string* to = nullptr;
  void stop() {
    depth = -1;
    to = nullptr;
  }
};

class DiscordHtmlReader : public ExportReader {
 public:
  explicit DiscordHtmlReader(std::unique_ptr<Input> in) : in_(std::move(in)) {}
  ~DiscordHtmlReader() override {
    if (ctxt_ != nullptr) htmlFreeParserCtxt(ctxt_);
  }

  bool start(std::string& error) {
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = [](void* self, const xmlChar* name, const xmlChar** attrs) {
      static_cast<DiscordHtmlReader*>(self)->open(reinterpret_cast<const char*>(name), attrs);
    };
    sax.endElement = [](void* self, const xmlChar*) { static_cast<DiscordHtmlReader*>(self)->close(); };
    sax.characters = [](void* self, const xmlChar* s, int n) {
      static_cast<DiscordHtmlReader*>(self)->text(reinterpret_cast<const char*>(s), static_cast<size_t>(n));
    };
    sax.cdataBlock = sax.characters;
    ctxt_ = htmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (ctxt_ == nullptr) {
      error = "the HTML parser could not start";
      return false;
    }
    htmlCtxtUseOptions(ctxt_, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // The channel is known before the first event: its name is in the title.
    while (!titled_ && ready_.empty() && !done_) {
      if (!feed()) {
        error = error_;
        return false;
      }
    }
    channel_of_title();
    return true;
  }

 protected:
  bool read(Event& e) override {
    for (;;) {
      while (ready_.empty()) {
        if (done_) return false;
        if (!feed()) return false;
      }
      item_ = std::move(ready_.front());
      ready_.pop_front();
      if (of_message(e)) return true;
    }
  }

 private:
  bool feed() {
    long got = in_->read(buf_, sizeof buf_);
    if (got < 0) {
      error_ = in_->error();
      return false;
    }
    done_ = got == 0;
    // libxml2 2.9's push parser keeps where it last looked for a tag's end
    // across chunks, and may wait there for ever, holding every byte pushed
    // after: it looks again from where it stands.
    ctxt_->checkIndex = 0;
    htmlParseChunk(ctxt_, buf_, static_cast<int>(got), done_ ? 1 : 0);
    if (done_ && in_message_) end_message();
    return true;
  }

  void open(const char* name, const xmlChar** attrs) {
    ++depth_;
    if (skip_ >= 0) return;
    const char* cls = attribute(attrs, "class");
    if (std::strcmp(name, "title") == 0 && depth_ <= 3) {
      capture_ = {depth_, &title_};
      return;
    }
    if (const char* id = attribute(attrs, "data-message-id"); id != nullptr && has_class(cls, "chatlog__message-container")) {
      if (in_message_) end_message();
      in_message_ = true;
      message_depth_ = depth_;
      m_ = Message{};
      m_.id = id;
      m_.name = group_.name;
      m_.account = group_.account;
      m_.bot = group_.bot;
      return;
    }
    if (cls == nullptr) {
      if (attachment_ >= 0 && !attachment_url_ && std::strcmp(name, "a") == 0) {
        if (const char* href = attribute(attrs, "href"); href != nullptr && *href != '\0') {
          if (!m_.urls.empty()) m_.urls += ' ';
          m_.urls += href;
          attachment_url_ = true;
        }
      }
      if (capture_.to != nullptr && std::strcmp(name, "img") == 0) emoji(attrs);
      return;
    }
    if (has_class(cls, "chatlog__message-group")) {
      group_ = Message{};
    } else if (has_class(cls, "chatlog__author") || has_class(cls, "chatlog__system-notification-author")) {
      const char* title = attribute(attrs, "title");
      const char* user = attribute(attrs, "data-user-id");
      group_.name = m_.name = title != nullptr ? title : "";
      group_.account = m_.account = user != nullptr ? user : "";
      group_.bot = m_.bot = false;
      m_.is_system = has_class(cls, "chatlog__system-notification-author");
      if (title == nullptr) capture_ = {depth_, &m_.name};
    } else if (has_class(cls, "chatlog__author-tag")) {
      group_.bot = m_.bot = true;
    } else if (has_class(cls, "chatlog__reply") || has_class(cls, "chatlog__edited-timestamp") ||
               has_class(cls, "chatlog__reply-symbol")) {
      skip_ = depth_;
    } else if (in_message_ && has_class(cls, "chatlog__content") && capture_.to == nullptr) {
      capture_ = {depth_, &m_.text};
    } else if (in_message_ && has_class(cls, "chatlog__system-notification-content")) {
      capture_ = {depth_, &m_.system};
    } else if (in_message_ && has_class(cls, "chatlog__attachment")) {
      attachment_ = depth_;
      attachment_url_ = false;
    } else if (in_message_ && has_class(cls, "chatlog__embed-title") && m_.embed.empty()) {
      capture_ = {depth_, &m_.embed};
    } else if (capture_.to != nullptr && std::strcmp(name, "img") == 0) {
      emoji(attrs);
    }
  }

  void close() {
    int depth = depth_--;
    if (skip_ >= 0) {
      if (depth == skip_) skip_ = -1;
      return;
    }
    if (depth == capture_.depth) {
      if (capture_.to == &title_) titled_ = true;
      capture_.stop();
    }
    if (depth == attachment_) attachment_ = -1;
    if (in_message_ && depth == message_depth_) end_message();
  }

  void text(const char* s, size_t n) {
    if (skip_ < 0 && capture_.to != nullptr && capture_.to->size() + n <= kTextMax) capture_.to->append(s, n);
  }

  void end_message() {
    in_message_ = false;
    capture_.stop();
    attachment_ = -1;
    ready_.push_back(std::move(m_));
    m_ = Message{};
  }

  // The event of a message read whole; false for one left out.
  bool of_message(Event& e) {
    e = Event{};
    uint64_t snowflake = 0;
    for (char c : item_.id) {
      if (!is_digit(c) || snowflake > (UINT64_MAX - 9) / 10) return unreadable();
      snowflake = snowflake * 10 + static_cast<uint64_t>(c - '0');
    }
    if (item_.id.empty() || item_.name.empty()) return unreadable();
    e.stamp = epoch_stamp(static_cast<int64_t>(((snowflake >> 22) + 1420070400000ULL) / 1000));
    e.id = item_.id;
    e.bot = item_.bot;
    std::string_view name = item_.name, tag;
    size_t hash = name.rfind('#');
    if (hash != std::string_view::npos && name.size() - hash == 5 &&
        name.find_first_not_of("0123456789", hash + 1) == std::string_view::npos) {
      tag = name.substr(hash + 1);
      name = name.substr(0, hash);
    }
    e.nick = export_nick(name, item_.account, nick_);
    if (e.nick.empty()) return false;
    e.nick = accounts_.nick(item_.account, e.nick, tag == "0000" ? std::string_view{} : tag);
    if (item_.is_system) return system(e);
    e.kind = Kind::message;
    e.text = trimmed(item_.text);
    if (e.text.empty()) e.text = item_.urls;
    if (e.text.empty()) e.text = trimmed(item_.embed);
    if (e.text.empty()) leave_out("empty");
    return !e.text.empty();
  }

  bool system(Event& e) {
    std::string what = squeezed(item_.system);
    auto between = [&](std::string_view before, std::string_view after) -> std::string_view {
      std::string_view w = what;
      if (!w.starts_with(before) || !w.ends_with(after) || w.size() < before.size() + after.size()) return {};
      return w.substr(before.size(), w.size() - before.size() - after.size());
    };
    if (what == "joined the server.") {
      e.kind = Kind::join;
      return true;
    }
    if (what == "left the group.") {
      e.kind = Kind::part;
      return true;
    }
    if (std::string_view whom = between("added ", " to the group."); !whom.empty()) {
      e.kind = Kind::join;
      e.nick = export_nick(whom, {}, other_);
      return !e.nick.empty();
    }
    if (std::string_view whom = between("removed ", " from the group."); !whom.empty()) {
      e.kind = Kind::kick;
      e.other = e.nick;
      e.nick = export_nick(whom, {}, other_);
      return !e.nick.empty();
    }
    text_.assign(e.nick);
    if (what.starts_with("pinned ")) text_ += " pinned a message";
    else if (what.starts_with("started a call")) text_ += " started a call";
    else if (what == "changed the channel icon.") text_ += " changed the channel icon";
    else if (what == "started a thread.") text_ += " started a thread";
    else if (what.starts_with("changed the channel name: ")) text_ += " " + what;
    else text_.append(": ").append(what);
    e.kind = Kind::notice;
    e.text = text_;
    return true;
  }

  // "Guild - channel": the channel.
  void channel_of_title() {
    std::string_view t = trimmed(title_);
    size_t dash = t.rfind(" - ");
    channel_ = channel_of(dash == std::string_view::npos ? t : t.substr(dash + 3));
  }

  // An emoji's alt text: a custom emoji's name as the JSON writes it
  // (":shrug:"), a character as it is.
  void emoji(const xmlChar** attrs) {
    const char* alt = attribute(attrs, "alt");
    if (alt == nullptr) return;
    std::string_view a = alt;
    bool word = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~") ==
                                  std::string_view::npos;
    if (word) capture_.to->append(":").append(a).append(":");
    else capture_.to->append(a);
  }

  bool unreadable() {
    error_ = "a message without an id or an author (message " + item_.id.substr(0, 40) +
             "): not of a version of the export that loquax-import reads";
    return false;
  }

  // Longer texts are cut: a JSON export's message stops at 64 MiB too.
  static constexpr size_t kTextMax = size_t{64} << 20;

  std::unique_ptr<Input> in_;
  htmlParserCtxtPtr ctxt_ = nullptr;
  char buf_[1 << 16];
  bool done_ = false;
  int depth_ = 0, skip_ = -1, message_depth_ = -1, attachment_ = -1;
  bool in_message_ = false, attachment_url_ = false, titled_ = false;
  Capture capture_;
  Message m_, group_, item_;
  std::deque<Message> ready_;
  std::string title_, nick_, other_, text_;
  Accounts accounts_;
};

}  // namespace

bool is_discord_html(std::string_view head) {
  size_t at = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\n' || head[at] == '\r' || head[at] == '\t')) ++at;
  std::string_view start = head.substr(at, 15);
  bool html = start.size() == 15 && (std::strncmp(start.data(), "<!DOCTYPE html>", 15) == 0 ||
                                     std::strncmp(start.data(), "<!doctype html>", 15) == 0);
  return html && head.find("chatlog__message") != std::string_view::npos;
}

std::unique_ptr<ExportReader> open_discord_html(std::unique_ptr<Input> in, const ExportOptions&, std::string& error) {
  if (in == nullptr) {
    error = "not a file";
    return nullptr;
  }
  return started<DiscordHtmlReader>(error, std::move(in));
}

}  // namespace loquax::import
