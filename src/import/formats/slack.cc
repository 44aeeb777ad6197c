// A Slack workspace export: a folder, or the zip archive Slack hands out,
// with channels.json (and groups.json for private channels: "id", "name"),
// users.json ("id", the account "name", "is_bot"), and a folder a channel
// of YYYY-MM-DD.json files, each an array of that day's messages: "type",
// "subtype", "user", "text", "ts" (seconds since the epoch, the message's
// id too), bots' "bot_id" and "username", and "files". Subtypes
// channel_join, channel_leave and channel_topic are joins, parts and topic
// changes, me_message an action, bot_message a bot's message; other
// subtypes of the channel's life are notices, and edits and deletions are
// left out. Mentions "<@U123>" are written as "@name", links "<url|label>"
// as the URL. A bot's post whose content is all in "attachments" (a
// notice of a hooked-in service) has their fallback texts for its text;
// bot_add and bot_remove are notices.
//
// One channel is read: the one --channel names, or the only one; the
// path may also be a channel's folder or a day's file of an export. The
// nick is the account name, as for Discord. A message without text that
// carries files is a line, their names its text.
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "import/clock.h"
#include "import/export.h"
#include "import/formats/toolkit.h"
#include "import/input.h"
#include "import/json_reader.h"

namespace loquax::import {

namespace fs = std::filesystem;

namespace {

// "2024-01-31.json"
bool is_day_file(std::string_view name) {
  return name.size() == 15 && name.ends_with(".json") && date_in_name(name) != kNoDay;
}

// The handler of a document that is an array: it stops at the array.
struct TopArray : JsonPaths<TopArray> {
  bool found_ = false;
  void reset() {
    reset_paths();
    found_ = false;
  }
  bool found() const { return found_; }
  bool begin(std::string_view, bool array) {
    found_ = array && depth() == 1;
    return !found_;
  }
  bool value(std::string_view, Json, std::string_view) { return true; }
};

// An element of channels.json or users.json.
struct Entry : JsonPaths<Entry> {
  std::string id, name, profile_name;
  bool bot = false;
  void reset() {
    reset_paths();
    id.clear();
    name.clear();
    profile_name.clear();
    bot = false;
  }
  bool value(std::string_view path, Json kind, std::string_view s) {
    if (path == "id") id.assign(s);
    else if (path == "name") name.assign(s);
    else if (path == "is_bot") bot = kind == Json::yes;
    return true;
  }
};

struct Message : JsonPaths<Message> {
  std::string type, subtype, user, text, ts, username, bot_id, topic, files, profile_name, attached;
  void reset() {
    reset_paths();
    for (std::string* s :
         {&type, &subtype, &user, &text, &ts, &username, &bot_id, &topic, &files, &profile_name, &attached}) {
      s->clear();
    }
  }
  bool value(std::string_view path, Json, std::string_view s) {
    if (path == "text") text.assign(s);
    else if (path == "ts") ts.assign(s);
    else if (path == "user") user.assign(s);
    else if (path == "type") type.assign(s);
    else if (path == "subtype") subtype.assign(s);
    else if (path == "username") username.assign(s);
    else if (path == "bot_id") bot_id.assign(s);
    else if (path == "topic") topic.assign(s);
    else if (path == "user_profile.name") profile_name.assign(s);
    else if (path == "files[].name") {
      if (!files.empty()) files += ' ';
      files.append(s);
    } else if (path == "attachments[].fallback" && !s.empty()) {
      if (!attached.empty()) attached += '\n';
      attached.append(s);
    }
    return true;
  }
};

// A member of a zip archive.
class ZipBytes : public Bytes {
 public:
  explicit ZipBytes(zip_file_t* f) : f_(f) {}
  ~ZipBytes() override { zip_fclose(f_); }
  long read(char* to, size_t n) override { return static_cast<long>(zip_fread(f_, to, n)); }
  std::string error() const override { return zip_file_strerror(f_); }

 private:
  zip_file_t* f_;
};

// The files of an export, in a folder or a zip archive: by their path
// from the export's top ("users.json", "general/2024-01-31.json").
class Tree {
 public:
  ~Tree() {
    if (zip_ != nullptr) zip_discard(zip_);
  }
  bool open(const std::string& path, bool zip, std::string& error) {
    if (!zip) {
      root_ = path;
      return true;
    }
    int code = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (zip_ == nullptr) {
      zip_error_t e;
      zip_error_init_with_code(&e, code);
      error = std::string("not a zip archive that can be read: ") + zip_error_strerror(&e);
      zip_error_fini(&e);
      return false;
    }
    // The export may lie in a folder of the archive: where channels.json
    // or users.json is.
    zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
      if (name == nullptr) continue;
      std::string_view s = name;
      for (std::string_view top : {"channels.json", "users.json"}) {
        if (s.ends_with(top) && (s.size() == top.size() || s[s.size() - top.size() - 1] == '/') &&
            (prefix_.empty() || s.size() - top.size() < prefix_.size() || !found_)) {
          prefix_ = std::string(s.substr(0, s.size() - top.size()));
          found_ = true;
        }
      }
    }
    return true;
  }
  bool zip() const { return zip_ != nullptr; }
  bool has(const std::string& name) const {
    if (zip_ == nullptr) return fs::is_regular_file(fs::path(root_) / name);
    return zip_name_locate(zip_, (prefix_ + name).c_str(), 0) >= 0;
  }
  // The channels' folders: those that hold a day's file.
  std::vector<std::string> channels() const {
    std::vector<std::string> names;
    if (zip_ == nullptr) {
      std::error_code ec;
      for (const auto& d : fs::directory_iterator(root_, ec)) {
        if (d.is_directory() && !days(d.path().filename().string()).empty()) names.push_back(d.path().filename());
      }
    } else {
      each([&](std::string_view folder, std::string_view file) {
        if (is_day_file(file)) names.emplace_back(folder);
      });
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }
  // A channel's day files, oldest first.
  std::vector<std::string> days(const std::string& channel) const {
    std::vector<std::string> files;
    if (zip_ == nullptr) {
      std::error_code ec;
      for (const auto& f : fs::directory_iterator(fs::path(root_) / channel, ec)) {
        std::string name = f.path().filename();
        if (is_day_file(name)) files.push_back(channel + "/" + name);
      }
    } else {
      each([&](std::string_view folder, std::string_view file) {
        if (folder == channel && is_day_file(file)) files.push_back(channel + "/" + std::string(file));
      });
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  // The bytes of a file of the export; nullptr with error set.
  std::unique_ptr<Bytes> bytes(const std::string& name, std::unique_ptr<Input>& input, std::string& error) const {
    if (zip_ == nullptr) {
      input = std::make_unique<Input>();
      if (!input->open((fs::path(root_) / name).string())) {
        error = "cannot read \"" + name + "\": " + input->error();
        return nullptr;
      }
      return std::make_unique<InputBytes>(*input);
    }
    zip_file_t* f = zip_fopen(zip_, (prefix_ + name).c_str(), 0);
    if (f == nullptr) {
      error = "cannot read \"" + name + "\" in the archive: " + zip_strerror(zip_);
      return nullptr;
    }
    return std::make_unique<ZipBytes>(f);
  }

 private:
  // Calls f(folder, file) for each file one folder down in the export.
  template <class F>
  void each(F f) const {
    zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
      if (name == nullptr) continue;
      std::string_view s = name;
      if (!s.starts_with(prefix_)) continue;
      s.remove_prefix(prefix_.size());
      size_t slash = s.find('/');
      if (slash == std::string_view::npos || s.find('/', slash + 1) != std::string_view::npos) continue;
      f(s.substr(0, slash), s.substr(slash + 1));
    }
  }

  std::string root_;
  zip_t* zip_ = nullptr;
  std::string prefix_;
  bool found_ = false;
};

// Reads the elements of an array document with handler, calling done()
// after each; false with error set.
template <class Handler, class Done>
bool each_element(Bytes& bytes, Handler& handler, Done done, std::string& error) {
  JsonElements doc(bytes);
  TopArray top;
  if (!doc.start(top)) {
    error = doc.error();
    return false;
  }
  while (doc.next(handler)) done();
  error = doc.error();
  return error.empty();
}

class SlackReader : public ExportReader {
 public:
  bool start(std::unique_ptr<Input> in, const ExportOptions& o, std::string& error) {
    std::string top = o.path, channel;
    bool zip = o.zip;
    if (in != nullptr && !zip) {
      // A day's file: its channel is its folder, the export the one above.
      fs::path file(o.path);
      single_ = std::move(in);
      single_name_ = file.filename();
      channel = file.parent_path().filename();
      top = file.parent_path().parent_path().string();
      if (top.empty()) top = ".";
    } else if (!zip && !fs::exists(fs::path(top) / "users.json") && !fs::exists(fs::path(top) / "channels.json")) {
      fs::path folder = fs::path(top);  // a channel's folder
      if (folder.filename().empty()) folder = folder.parent_path();
      channel = folder.filename();
      top = folder.parent_path().empty() ? "." : folder.parent_path().string();
    }
    if (!tree_.open(top, zip, error)) return false;
    if (channel.empty()) {
      std::vector<std::string> all = tree_.channels();
      std::string wanted = o.channel.starts_with("#") ? o.channel.substr(1) : o.channel;
      if (!wanted.empty()) {
        if (std::find(all.begin(), all.end(), wanted) == all.end()) {
          error = "no channel \"" + wanted + "\" in the export (its channels: " + joined(all) + ")";
          return false;
        }
        channel = wanted;
      } else if (all.size() == 1) {
        channel = all[0];
      } else {
        error = all.empty() ? "no channel's folder in the export"
                            : "a Slack export of " + std::to_string(all.size()) +
                                  " channels: name one with --channel (its channels: " + joined(all) + ")";
        return false;
      }
    }
    channel_ = channel_of(channel);
    room_ = "slack " + channel;
    days_ = single_ ? std::vector<std::string>{} : tree_.days(channel);
    return read_lists(channel, error);
  }

 protected:
  bool read(Event& e) override {
    for (;;) {
      if (doc_ == nullptr && !next_day()) return false;
      if (!doc_->next(m_)) {
        if (!doc_->error().empty()) {
          error_ = day_name_ + ": " + doc_->error();
          return false;
        }
        doc_.reset();
        continue;
      }
      e = Event{};
      int64_t seconds = 0;
      if (!epoch_seconds(m_.ts, false, seconds)) {
        error_ = day_name_ + ": " + unreadable_message("a time", doc_->offset());
        return false;
      }
      e.stamp = epoch_stamp(seconds);
      e.id = m_.ts;
      if (of_subtype(e)) return true;
    }
  }

 private:
  static std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (size_t k = 0; k < names.size() && k < 20; ++k) s += (k == 0 ? "" : ", ") + names[k];
    if (names.size() > 20) s += ", ...";
    return s;
  }

  // users.json for the names, channels.json and groups.json for the id.
  bool read_lists(const std::string& channel, std::string& error) {
    Entry entry;
    std::unique_ptr<Input> input;
    if (tree_.has("users.json")) {
      auto bytes = tree_.bytes("users.json", input, error);
      if (bytes == nullptr) return false;
      auto note = [&] {
        if (entry.id.empty() || entry.name.empty()) return;
        std::string nick;
        if (!name_as_nick_or_empty(entry.name, nick)) return;
        users_[entry.id] = {nick, entry.bot};
      };
      if (!each_element(*bytes, entry, note, error)) {
        error = "users.json: " + error;
        return false;
      }
    }
    for (const char* list : {"channels.json", "groups.json"}) {
      if (!tree_.has(list)) continue;
      auto bytes = tree_.bytes(list, input, error);
      if (bytes == nullptr) return false;
      auto note = [&] {
        if (entry.name == channel && !entry.id.empty()) room_ = "slack " + entry.id;
      };
      if (!each_element(*bytes, entry, note, error)) {
        error = std::string(list) + ": " + error;
        return false;
      }
    }
    return true;
  }
  static bool name_as_nick_or_empty(const std::string& name, std::string& nick) {
    return !export_nick(name, {}, nick).empty();
  }

  bool next_day() {
    if (single_ != nullptr) {
      bytes_ = std::make_unique<InputBytes>(*single_);
      input_ = std::move(single_);
      day_name_ = single_name_;
    } else {
      if (day_ >= days_.size()) return false;
      day_name_ = days_[day_++];
      bytes_ = tree_.bytes(day_name_, input_, error_);
      if (bytes_ == nullptr) return false;
    }
    doc_ = std::make_unique<JsonElements>(*bytes_);
    TopArray top;
    if (!doc_->start(top)) {
      error_ = day_name_ + ": " + doc_->error();
      return false;
    }
    return true;
  }

  // The speaker's nick and whether a bot speaks.
  std::string_view speaker(bool& bot) {
    bot = !m_.bot_id.empty() || m_.subtype == "bot_message";
    if (auto u = users_.find(m_.user); u != users_.end()) {
      bot = bot || u->second.bot;
      return u->second.nick;
    }
    return export_nick(!m_.username.empty() ? m_.username : m_.profile_name, !m_.user.empty() ? m_.user : m_.bot_id,
                       nick_);
  }

  bool of_subtype(Event& e) {
    std::string_view sub = m_.subtype;
    if (sub == "message_changed" || sub == "message_deleted" || sub == "message_replied" || sub == "tombstone") {
      return false;
    }
    e.nick = speaker(e.bot);
    if (e.nick.empty()) return false;
    if (sub == "channel_join" || sub == "group_join") {
      e.kind = Kind::join;
      return true;
    }
    if (sub == "channel_leave" || sub == "group_leave") {
      e.kind = Kind::part;
      return true;
    }
    if (sub == "channel_topic" || sub == "group_topic") {
      e.kind = Kind::topic;
      e.text = text_of(m_.topic);
      return true;
    }
    if (sub.starts_with("channel_") || sub.starts_with("group_") || sub == "pinned_item" || sub == "unpinned_item" ||
        sub == "bot_add" || sub == "bot_remove") {
      e.kind = Kind::notice;
      notice_.assign(e.nick).append(" ").append(text_of(m_.text));
      e.text = std::string_view(notice_).substr(0, notice_.find('\n'));
      return true;
    }
    e.kind = sub == "me_message" ? Kind::action : Kind::message;
    e.text = text_of(m_.text);
    if (e.text.find_first_not_of(" \t\n") == std::string_view::npos) e.text = m_.files;
    if (e.text.empty()) e.text = text_of(m_.attached);
    if (e.text.empty()) leave_out("empty");
    return !e.text.empty();
  }

  // Slack's markup as plain text: "<@U123>" as "@name", "<#C1|general>"
  // as "#general", "<!here>" as "@here", "<https://x|label>" as its URL,
  // "&lt;", "&gt;" and "&amp;" as the characters.
  std::string_view text_of(std::string_view s) {
    // find_first_of would call memchr on its set for every byte.
    auto markup_at = [&](size_t from) {
      for (size_t k = from; k < s.size(); ++k) {
        if (s[k] == '<' || s[k] == '&') return k;
      }
      return std::string_view::npos;
    };
    if (markup_at(0) == std::string_view::npos) return s;
    text_.clear();
    for (size_t i = 0; i < s.size();) {
      size_t plain = markup_at(i);
      text_.append(s.substr(i, plain - i));
      if (plain == std::string_view::npos) break;
      i = plain;
      char c = s[i];
      if (c == '<') {
        size_t close = s.find('>', i);
        if (close != std::string_view::npos) {
          text_.append(markup(s.substr(i + 1, close - i - 1)));
          i = close + 1;
          continue;
        }
      } else if (c == '&') {
        std::string_view rest = s.substr(i);
        const char* entity = rest.starts_with("&lt;") ? "<" : rest.starts_with("&gt;") ? ">" : rest.starts_with("&amp;") ? "&" : nullptr;
        if (entity != nullptr) {
          text_ += entity;
          i += entity[0] == '&' ? 5 : 4;
          continue;
        }
      }
      text_ += c;
      ++i;
    }
    return text_;
  }

  std::string markup(std::string_view inside) {
    size_t bar = inside.find('|');
    std::string_view target = inside.substr(0, bar);
    std::string_view label = bar == std::string_view::npos ? std::string_view{} : inside.substr(bar + 1);
    if (target.starts_with("@")) {
      auto u = users_.find(std::string(target.substr(1)));
      if (u != users_.end()) return "@" + u->second.nick;
      return label.empty() ? std::string(target) : "@" + std::string(label.starts_with("@") ? label.substr(1) : label);
    }
    if (target.starts_with("#")) return "#" + std::string(label.empty() ? target.substr(1) : label);
    if (target.starts_with("!")) {
      if (!label.empty()) return std::string(label);
      std::string_view word = target.substr(1);
      return "@" + std::string(word.substr(0, word.find('^')));
    }
    if (target.starts_with("mailto:")) return std::string(target.substr(7));
    return std::string(target);
  }

  struct User {
    std::string nick;
    bool bot = false;
  };

  Tree tree_;
  std::unique_ptr<Input> single_, input_;
  std::unique_ptr<Bytes> bytes_;
  std::unique_ptr<JsonElements> doc_;
  std::vector<std::string> days_;
  size_t day_ = 0;
  std::string day_name_, single_name_;
  std::unordered_map<std::string, User> users_;
  Message m_;
  std::string nick_, text_, notice_;
};

}  // namespace

bool fits_slack_day(const JsonHead& head) { return head.array && head.has("ts") && head.has("type"); }

bool sniff_slack(const std::string& path, bool zip, std::string& refusal) {
  if (zip) {
    Tree tree;
    std::string error;
    if (path == "-") {
      refusal = "a zip archive on standard input: name its file";
      return false;
    }
    if (!tree.open(path, true, error)) {
      refusal = error;
      return false;
    }
    if (tree.has("channels.json") || tree.has("users.json")) return true;
    refusal = "a zip archive that is no Slack export (no channels.json or users.json in it)";
    return false;
  }
  fs::path p(path);
  if (p.filename().empty()) p = p.parent_path();
  for (const fs::path& top : {p, p.parent_path()}) {
    if (fs::exists(top / "users.json") || fs::exists(top / "channels.json")) return true;
  }
  refusal = "a folder that is no Slack export (no channels.json or users.json in it or above it)";
  return false;
}

std::unique_ptr<ExportReader> open_slack(std::unique_ptr<Input> in, const ExportOptions& o, std::string& error) {
  auto reader = std::make_unique<SlackReader>();
  if (!reader->start(std::move(in), o, error)) return nullptr;
  return reader;
}

}  // namespace loquax::import
