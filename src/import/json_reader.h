// Reading a JSON export a piece at a time: the document's start up to the
// array that holds its messages, then one element of that array after
// another. RapidJSON parses each piece from a block of the file that holds
// it whole, so that however large the document, only a block of it is in
// memory.
#pragma once

// RapidJSON skips blanks and copies strings 16 bytes at a time with SSE2,
// which every x86-64 processor has; the scalar build reads byte by byte.
#if !defined(LOQUAX_SCALAR) && defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace loquax::import {

// A source of bytes, read in blocks: a file or a member of a zip archive.
class Bytes {
 public:
  virtual ~Bytes() = default;
  // At most n bytes into to: their count, 0 at the end, -1 on an error.
  virtual long read(char* to, size_t n) = 0;
  // Why the last read failed.
  virtual std::string error() const = 0;
};

class Input;

// The bytes of a file that Input opened.
class InputBytes : public Bytes {
 public:
  explicit InputBytes(Input& in) : in_(in) {}
  long read(char* to, size_t n) override;
  std::string error() const override;

 private:
  Input& in_;
};

// The bytes of a string.
class StringBytes : public Bytes {
 public:
  explicit StringBytes(std::string_view s) : s_(s) {}
  long read(char* to, size_t n) override;
  std::string error() const override { return ""; }

 private:
  std::string_view s_;
};

// s, or in scratch s with each byte that starts no character of UTF-8
// (a surrogate's, a cut character's) as U+FFFD: a string of an export is
// read whatever its bytes.
std::string_view as_utf8(std::string_view s, std::string& scratch);

// The kinds of a JSON scalar.
enum class Json : uint8_t { null, yes, no, number, string };

// A RapidJSON handler that hands each scalar to Derived::value(path, kind,
// text) and each object or array it opens to Derived::begin(path, array),
// either returning false to stop the parse. A path names a value by the
// keys from the piece parsed down to it, joined by dots, an array's
// elements by "[]" after the array's key: "author.name",
// "attachments[].url", "text[]". Numbers come as their text.
template <class Derived>
class JsonPaths {
 public:
  // Objects and arrays nested deeper than this stop the parse.
  static constexpr size_t kDepthMax = 64;

  // Forgets the piece parsed before.
  void reset_paths() {
    path_.clear();
    marks_.clear();
    deep_ = false;
  }
  // Whether the parse stopped at an object or array nested too deep.
  bool too_deep() const { return deep_; }
  // How many objects and arrays are open.
  size_t depth() const { return marks_.size(); }

  bool begin(std::string_view, bool) { return true; }

  bool Null() { return self().value(path_, Json::null, {}); }
  bool Bool(bool b) { return self().value(path_, b ? Json::yes : Json::no, {}); }
  // Not called: numbers are read as strings.
  bool Int(int) { return true; }
  bool Uint(unsigned) { return true; }
  bool Int64(int64_t) { return true; }
  bool Uint64(uint64_t) { return true; }
  bool Double(double) { return true; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return self().value(path_, Json::number, std::string_view(s, n));
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return self().value(path_, Json::string, as_utf8(std::string_view(s, n), mended_));
  }
  bool StartObject() { return push() && self().begin(path_, false); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    path_.resize(marks_.back());
    if (!path_.empty()) path_ += '.';
    path_.append(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return pop(); }
  bool StartArray() {
    if (!push() || !self().begin(path_, true)) return false;
    path_ += "[]";
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return pop(); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  bool push() {
    if (marks_.size() >= kDepthMax) {
      deep_ = true;
      return false;
    }
    marks_.push_back(static_cast<uint32_t>(path_.size()));
    return true;
  }
  bool pop() {
    path_.resize(marks_.back());
    marks_.pop_back();
    return true;
  }

  std::string path_, mended_;
  std::vector<uint32_t> marks_;
  bool deep_ = false;
};

// The pieces of one JSON document: start() parses its beginning with a
// handler that stops at the array wanted (returning false from begin() for
// it, and saying so by found()), then next() parses its elements one by
// one. A piece is parsed from a block that holds it whole: one that ends
// with the block is parsed again once more bytes are in.
class JsonElements {
 public:
  // The block grows up to this for a piece longer than it.
  static constexpr size_t kPieceMax = size_t{64} << 20;

  // Reads in with a block of first bytes to start with.
  explicit JsonElements(Bytes& in, size_t first = kFirstBlock);
  static constexpr size_t kFirstBlock = size_t{1} << 20;

  // Parses the document's start with handler (which has found()); false
  // with error() set when it ends or fails before the array.
  template <class Handler>
  bool start(Handler& handler) {
    skip_bom();
    size_t used = 0;
    Parsed p = parse(handler, used);
    if (p == Parsed::failed) return false;
    if (p == Parsed::complete || !handler.found()) {
      if (handler.too_deep()) return fail_at(used, "objects or arrays nested more than 64 deep");
      error_ = "no array of messages in it";
      return false;
    }
    pos_ += used;
    first_ = true;
    return true;
  }

  // Parses the next element of the array with handler; false at the
  // array's end (error() empty) or on an error.
  template <class Handler>
  bool next(Handler& handler) {
    if (done_) return false;
    int c = next_byte();
    if (c == ']') {
      ++pos_;
      done_ = true;
      return false;
    }
    if (!first_) {
      if (c != ',') return unexpected(c);
      ++pos_;
      c = next_byte();
    }
    first_ = false;
    if (c < 0) return unexpected(c);
    piece_at_ = offset_ + pos_;
    size_t used = 0;
    Parsed p = parse(handler, used);
    if (p == Parsed::failed) return false;
    if (p == Parsed::stopped) {
      if (handler.too_deep()) return fail_at(used, "objects or arrays nested more than 64 deep");
      return fail_at(used, "a message of a shape the export does not have");
    }
    pos_ += used;
    return true;
  }

  // Empty, or why reading stopped: a line for the user.
  const std::string& error() const { return error_; }
  // The offset in the file of the element parsed last.
  uint64_t offset() const { return piece_at_; }
  // Where in the file the error that stopped reading was found.
  uint64_t error_offset() const { return error_at_; }

 private:
  enum class Parsed { complete, stopped, failed };
  static constexpr rapidjson::ParseFlag kFlags =
      static_cast<rapidjson::ParseFlag>(rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag);

  // One value from pos_, parsed again with more bytes while it reaches the
  // end of what was read; used gets its length, or where the handler
  // stopped it.
  template <class Handler>
  Parsed parse(Handler& handler, size_t& used) {
    for (;;) {
      handler.reset();
      rapidjson::StringStream in(buf_.get() + pos_);
      reader_.Parse<kFlags>(in, handler);
      size_t have = end_ - pos_;
      // A piece cut by the block's end fails at most a few bytes before
      // it (an escape is reported where it starts), or parses whole up to
      // it when it is a number.
      if (!reader_.HasParseError()) {
        used = in.Tell();
        if (used < have || eof_) return Parsed::complete;
      } else if (reader_.GetParseErrorCode() == rapidjson::kParseErrorTermination) {
        used = reader_.GetErrorOffset();
        return Parsed::stopped;
      } else if (reader_.GetErrorOffset() + kCutMargin < have || eof_) {
        if (mend_surrogate(reader_.GetErrorOffset())) continue;
        return bad_json();
      }
      if (!more()) return Parsed::failed;
    }
  }

  // Whether the error at the piece's offset at is a lone surrogate's
  // escape ("\\ud800"), which exporters write for a character cut in two:
  // it becomes "\\ufffd" in place, of the same length, for the parse again.
  bool mend_surrogate(size_t at);
  // Reads more behind the unread bytes, which move to the front, or finds
  // the end of the file; false with error_ set on a read error or when the
  // block cannot grow.
  bool more();
  // The next byte that is not a blank, or -1 at the end.
  int next_byte();
  void skip_bom();
  bool unexpected(int c);
  bool fail_at(size_t at, const std::string& what);
  Parsed bad_json();

  static constexpr size_t kCutMargin = 16;

  Bytes& in_;
  rapidjson::Reader reader_;
  std::unique_ptr<char[]> buf_;  // zeros after the bytes read, for the scans that read past them
  size_t capacity_;
  size_t pos_ = 0, end_ = 0;
  uint64_t offset_ = 0;  // of buf_[0] in the file
  uint64_t error_at_ = 0;
  uint64_t piece_at_ = 0;
  bool eof_ = false;
  bool first_ = true;
  bool done_ = false;
  std::string error_;
};

// The scalars of a document's start up to its array of messages, by path
// ("channel.name"), two levels deep at most.
class DocumentHead : public JsonPaths<DocumentHead> {
 public:
  explicit DocumentHead(std::string_view array = "messages") : array_(array) {}
  // What JsonElements::start() calls (see JsonPaths): begin() stops the
  // parse at the array of messages, found() says it was reached, value()
  // keeps the scalars before it.
  void reset() {
    reset_paths();
    values_.clear();
    found_ = false;
  }
  bool found() const { return found_; }
  bool begin(std::string_view path, bool array) {
    if (array && depth() == 2 && path == array_) {
      found_ = true;
      return false;
    }
    return true;
  }
  bool value(std::string_view path, Json, std::string_view text) {
    if (depth() <= 2 && values_.size() < 256) values_.emplace_back(path, text);
    return true;
  }
  // The scalar at path, or "".
  std::string_view operator[](std::string_view path) const {
    for (const auto& [p, v] : values_) {
      if (p == path) return v;
    }
    return {};
  }

 private:
  std::string_view array_;
  std::vector<std::pair<std::string, std::string>> values_;
  bool found_ = false;
};

// Scalars of a JSON document's start: for an object, its keys up to the
// array of messages and what its scalars hold; for an array, its first
// element's keys and scalars. What detection tells exports apart by.
struct JsonHead {
  bool array = false;       // the document is an array
  bool messages = false;    // an object with an array under "messages"
  std::vector<std::pair<std::string, std::string>> keys;  // in order, scalars cut at 60 bytes
  std::string error;        // not JSON: why

  // The scalar under key (the first of several), or nullptr.
  const std::string* find(std::string_view key) const;
  // Whether the head holds key.
  bool has(std::string_view key) const { return find(key) != nullptr; }
};

// Reads the head of a document from the first bytes of a file (all of it
// when at_end); false when they are not the start of JSON.
bool read_json_head(std::string_view bytes, bool at_end, JsonHead& head);

}  // namespace loquax::import
