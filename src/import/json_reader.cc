#include "import/json_reader.h"

#include <cstring>

#include "base/utf8.h"
#include "import/input.h"

namespace loquax::import {

namespace {

// The block that a file's head is read in first, grown as a JSON head
// needs it.
constexpr size_t kHeadBlock = size_t{4} << 10;

bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The head's handler: the keys and scalars of the document's top, or of
// its first element when it is an array; it stops at the array of
// messages, or at the document's own array.
class HeadReader : public JsonPaths<HeadReader> {
 public:
  explicit HeadReader(JsonHead& head) : head_(head) {}
  void reset() {
    reset_paths();
    head_.keys.clear();
    head_.array = head_.messages = false;
    found_ = false;
  }
  bool found() const { return found_; }
  bool begin(std::string_view path, bool array) {
    if (depth() == 1 && array) {
      found_ = head_.array = true;
      return false;
    }
    if (depth() == 2 && array && path == "messages") {
      found_ = head_.messages = true;
      return false;
    }
    if (depth() == 2) note(path, array ? "[...]" : "{...}");
    return true;
  }
  bool value(std::string_view path, Json kind, std::string_view text) {
    if (depth() != 1) return true;
    switch (kind) {
      case Json::null: note(path, "null"); break;
      case Json::yes: note(path, "true"); break;
      case Json::no: note(path, "false"); break;
      default: note(path, text.substr(0, 60)); break;
    }
    return true;
  }

 private:
  void note(std::string_view key, std::string_view what) {
    if (head_.keys.size() < 64) head_.keys.emplace_back(key, what);
  }
  JsonHead& head_;
  bool found_ = false;
};

// The first element's keys and scalars.
class FirstElement : public JsonPaths<FirstElement> {
 public:
  explicit FirstElement(JsonHead& head) : head_(head) {}
  void reset() {
    reset_paths();
    head_.keys.clear();
    object = false;
  }
  bool begin(std::string_view path, bool array) {
    if (depth() == 1) object = !array;
    if (depth() == 2 && head_.keys.size() < 64) head_.keys.emplace_back(path, "{...}");
    return true;
  }
  bool object = false;  // the element is an object
  bool value(std::string_view path, Json kind, std::string_view text) {
    if (depth() == 1 && head_.keys.size() < 64) {
      head_.keys.emplace_back(path, kind == Json::number || kind == Json::string ? text.substr(0, 60) : "");
    }
    return true;
  }

 private:
  JsonHead& head_;
};

}  // namespace

std::string_view as_utf8(std::string_view s, std::string& scratch) {
  if (is_ascii(s) || valid_utf8(s)) return s;
  scratch.clear();
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_length(static_cast<unsigned char>(s[i]));
    if (n > 1 && i + n <= s.size() && valid_utf8(s.substr(i, n))) {
      scratch.append(s.substr(i, n));
      i += n;
    } else if (n == 1 && static_cast<unsigned char>(s[i]) < 0x80) {
      scratch += s[i++];
    } else if (n == 3 && i + 3 <= s.size() && s[i] == '\xED' && (s[i + 1] & 0xE0) == 0xA0 && (s[i + 2] & 0xC0) == 0x80) {
      scratch += "\xEF\xBF\xBD";  // a surrogate's three bytes, of one lone escape ("\\udc4d")
      i += 3;
    } else {
      scratch += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return scratch;
}

long InputBytes::read(char* to, size_t n) { return in_.read(to, n); }
std::string InputBytes::error() const { return in_.error(); }

long StringBytes::read(char* to, size_t n) {
  size_t take = s_.size() < n ? s_.size() : n;
  if (take != 0) std::memcpy(to, s_.data(), take);
  s_.remove_prefix(take);
  return static_cast<long>(take);
}

// RapidJSON's SSE2 scans load the 16 aligned bytes around the last ones
// read, up to 15 past the NUL that ends them.
constexpr size_t kPadding = 16;

JsonElements::JsonElements(Bytes& in, size_t first) : in_(in), buf_(new char[first + 1 + kPadding]), capacity_(first) {
  std::memset(buf_.get(), 0, 1 + kPadding);
}

bool JsonElements::more() {
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    offset_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == capacity_) {
    if (capacity_ >= kPieceMax) {
      error_ = "a message longer than " + std::to_string(kPieceMax >> 20) + " MiB at byte " + std::to_string(offset_);
      return false;
    }
    std::unique_ptr<char[]> grown(new char[2 * capacity_ + 1 + kPadding]);
    std::memcpy(grown.get(), buf_.get(), end_);
    buf_ = std::move(grown);
    capacity_ *= 2;
  }
  // The block is filled, not read once: a piece is parsed again each time
  // more comes in, and a pipe may hand out a few bytes at a time.
  while (end_ < capacity_) {
    long got = in_.read(buf_.get() + end_, capacity_ - end_);
    if (got < 0) {
      error_ = in_.error();
      std::memset(buf_.get() + end_, 0, 1 + kPadding);
      return false;
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(got);
  }
  std::memset(buf_.get() + end_, 0, 1 + kPadding);
  return true;
}

void JsonElements::skip_bom() {
  if (!eof_ && !more()) return;
  // A byte order mark is no JSON, but editors and some exporters write one.
  if (end_ >= 3 && std::memcmp(buf_.get(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

int JsonElements::next_byte() {
  for (;;) {
    while (pos_ < end_ && blank(buf_[pos_])) ++pos_;
    if (pos_ < end_) return static_cast<unsigned char>(buf_[pos_]);
    if (eof_ || !more()) return -1;
  }
}

bool JsonElements::unexpected(int c) {
  if (!error_.empty()) return false;
  if (c < 0) error_ = "the document ends inside its array of messages";
  else error_ = "not JSON at byte " + std::to_string(offset_ + pos_) + ": a comma or ']' expected after a message";
  done_ = true;
  return false;
}

bool JsonElements::fail_at(size_t at, const std::string& what) {
  error_at_ = offset_ + pos_ + at;
  error_ = what + " at byte " + std::to_string(error_at_);
  done_ = true;
  return false;
}

bool JsonElements::mend_surrogate(size_t at) {
  if (reader_.GetParseErrorCode() != rapidjson::kParseErrorStringUnicodeSurrogateInvalid) return false;
  char* escape = buf_.get() + pos_ + at;
  if (pos_ + at + 6 > end_ || escape[0] != '\\' || (escape[1] != 'u' && escape[1] != 'U')) return false;
  std::memcpy(escape, "\\ufffd", 6);
  return true;
}

JsonElements::Parsed JsonElements::bad_json() {
  fail_at(reader_.GetErrorOffset(),
          std::string("not JSON (") + rapidjson::GetParseError_En(reader_.GetParseErrorCode()) + ")");
  return Parsed::failed;
}

const std::string* JsonHead::find(std::string_view key) const {
  for (const auto& [k, v] : keys) {
    if (k == key) return &v;
  }
  return nullptr;
}

bool read_json_head(std::string_view bytes, bool at_end, JsonHead& head) {
  size_t i = 0;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < bytes.size() && blank(bytes[i])) ++i;
  if (i == bytes.size() || (bytes[i] != '{' && bytes[i] != '[')) return false;
  // In a small block first: the head of a log that starts with "[" ends
  // at its first element ("[12:00] <alice> hi", a number), and a copy of
  // the whole head into a block of a MiB for every file costs the logs of
  // a file a day some per cent.
  StringBytes in(bytes);
  JsonElements doc(in, kHeadBlock);
  HeadReader top(head);
  head = JsonHead{};
  // Bytes that end before the document does fail where they end: what
  // they hold is still the start of JSON.
  auto cut = [&] { return !at_end && doc.error_offset() + 16 >= bytes.size(); };
  if (!doc.start(top)) {
    if (cut()) return true;
    head.error = doc.error();
    return head.error.rfind("not JSON", 0) != 0;
  }
  if (head.array) {
    // Exports are arrays of objects: a log whose lines start with "[12"
    // is read as an array of a number up to its first blank.
    FirstElement first(head);
    if (doc.next(first)) return first.object;
    if (!doc.error().empty() && !cut()) return false;
    head.array = true;
  }
  return true;
}

}  // namespace loquax::import
