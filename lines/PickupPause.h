// The colour-ring check's sign of a pick-up: a pause in the sound the
// exchange sends, that is more than 85 quiet blocks of 20 samples in a row
// (215 ms). It is fed the memory recording as it grows, a piece at a time;
// a block that a piece cuts waits for the rest of its samples.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vz {

class TagPickupPause {
 public:
  // Takes the next bytes of the recording; true once a pause was seen.
  bool Feed(std::string_view more);
  bool Seen() const { return seen_; }

 private:
  static constexpr size_t kBlock = 20;
  static constexpr int kQuietBlocks = 85;

  void Block(const uint8_t* block);

  std::string partial_;  // fewer than kBlock bytes
  int quiet_ = 0;        // quiet blocks in a row so far
  bool seen_ = false;
};

}  // namespace vz
