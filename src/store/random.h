// The process's pseudo-random generator: seeded once, draws non-negative
// integers with a 31-bit range, or 62 bits.
#pragma once

#include <cstdint>

namespace loquax {

class Random {
 public:
  // Restarts the sequence from a seed (the start time at start-up).
  void seed(uint64_t s) { state_ = s; }

  // Next draw, 0 to 2^31 - 1 (splitmix64, upper bits).
  int32_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int32_t>(z >> 33);
  }

  // Two draws as one, 0 to 2^62 - 1, the first in the high bits: for odds
  // whose divisor may pass 2^31, and the seeds of other generators.
  uint64_t next_wide() {
    auto high = static_cast<uint64_t>(next());
    return high << 31 | static_cast<uint64_t>(next());
  }

 private:
  uint64_t state_ = 0;
};

}  // namespace loquax
