// Cuts a fuzz input into pieces of varying size, as the network delivers a
// stream: the sizes come from a small generator seeded by the input itself,
// so a finding replays exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace enginefuzz {

class Splits {
 public:
  explicit Splits(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // The next piece's size: often tiny (0 and 1 included), sometimes large.
  std::size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    switch (state_ % 4) {
      case 0: return state_ >> 8 & 3;
      case 1: return state_ >> 8 & 31;
      case 2: return state_ >> 8 & 511;
      default: return state_ >> 8 & 8191;
    }
  }

 private:
  uint32_t state_;
};

}  // namespace enginefuzz
