// Fixed-capacity byte texts for the store's record fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/layout.h"

namespace loquax {

inline constexpr int kSampleMax = 100;  // bytes of a quote or a sample text

// A byte string of at most N bytes held inline; assign() cuts longer input
// to its first N bytes. Log texts hold no NUL, so view() is the whole text.
template <int N>
class Text {
 public:
  void assign(std::string_view s) {
    len_ = static_cast<uint16_t>(s.size() < N ? s.size() : N);
    if (len_ > 0) std::memcpy(data_, s.data(), len_);
  }
  void clear() { len_ = 0; }
  std::string_view view() const { return {data_, len_}; }
  bool empty() const { return len_ == 0; }
  bool operator==(std::string_view s) const { return view() == s; }

 private:
  uint16_t len_ = 0;
  char data_[N];
};

}  // namespace loquax
