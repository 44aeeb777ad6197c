// The store's counters are 32-bit; past their range they stay at the largest
// value instead of wrapping, so that no figure turns negative.
#pragma once

#include <cstdint>

namespace loquax {

// counter += n, held at INT32_MAX (n is never negative).
inline void add(int32_t& counter, int32_t n) {
  if (__builtin_add_overflow(counter, n, &counter)) counter = INT32_MAX;
}

inline void bump(int32_t& counter) { add(counter, 1); }

}  // namespace loquax
