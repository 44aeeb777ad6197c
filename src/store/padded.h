// Texts after which a few bytes more can be read: vector scans load whole
// blocks of 64 bytes and need no test for a text's end.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace loquax {

// Bytes after a padded text that can be read; what they hold does not matter.
inline constexpr size_t kPadding = 64;

// A text followed by kPadding readable bytes. Only its makers (the line
// reader, PaddedString) promise that; every part of it keeps the promise,
// since what follows a part is the rest of the text and its padding.
class PaddedView : public std::string_view {
 public:
  PaddedView() : std::string_view(kZeros, 0) {}
  // The caller vouches for the kPadding bytes after data + size.
  static PaddedView vouched(const char* data, size_t size) { return PaddedView(data, size); }

  PaddedView substr(size_t pos, size_t n = npos) const {
    std::string_view part = std::string_view::substr(pos, n);
    return PaddedView(part.data(), part.size());
  }

 private:
  PaddedView(const char* data, size_t size) : std::string_view(data, size) {}
  static constexpr char kZeros[kPadding] = {};  // the empty text's padding
  friend class PaddedString;
};

// A padded copy of a text, for callers whose text lies in no padded buffer
// (tests, tools); the padding is zero bytes.
class PaddedString {
 public:
  explicit PaddedString(std::string_view text)
      : size_(text.size()), bytes_(new char[text.size() + kPadding]()) {
    text.copy(bytes_.get(), size_);
  }
  PaddedView view() const { return PaddedView(bytes_.get(), size_); }
  operator PaddedView() const { return view(); }

 private:
  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

}  // namespace loquax
