/*
 * Splits the incoming sound into fixed blocks and counts quiet ones in a row; once a pause is
 * seen, further input is ignored.
 */
#include "lines/PickupPause.h"

#include "lines/card/ALawLevel.h"

namespace vz {

bool TagPickupPause::Feed(std::string_view more) {
  while (!seen_ && !more.empty()) {
    // Whole blocks are read in place: of 50 bytes, 40 are measured directly and 10 wait in
    // partial_.
    if (partial_.empty() && more.size() >= kBlock) {
      Block(reinterpret_cast<const uint8_t*>(more.data()));
      more.remove_prefix(kBlock);
      continue;
    }
    size_t take = std::min(kBlock - partial_.size(), more.size());
    partial_.append(more.substr(0, take));
    more.remove_prefix(take);
    if (partial_.size() == kBlock) {
      Block(reinterpret_cast<const uint8_t*>(partial_.data()));
      partial_.clear();
    }
  }
  return seen_;
}

void TagPickupPause::Block(const uint8_t* block) {
  // One loud block restarts the count; the 86th quiet block in a row sets seen_.
  quiet_ = MeanALawMagnitude(block, static_cast<int>(kBlock)) >= 100 ? 0 : quiet_ + 1;
  if (quiet_ > kQuietBlocks) seen_ = true;
}

}  // namespace vz
