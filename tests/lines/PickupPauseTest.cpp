// The colour-ring check's pick-up test gets the recording in pieces of any
// size, as the card wakes the line: the pieces must add up to the same
// verdict as the whole recording.
#include "lines/PickupPause.h"

#include <gtest/gtest.h>

#include <string>

namespace vz::test {
namespace {

// A-law: 0xD5 is silence, 0xAA a loud sample.
std::string Quiet(size_t blocks) { return std::string(blocks * 20, '\xD5'); }
std::string Loud(size_t blocks) { return std::string(blocks * 20, '\xAA'); }

bool FedInPieces(const std::string& recording, size_t piece) {
  TagPickupPause pause;
  for (size_t at = 0; at < recording.size(); at += piece) pause.Feed(std::string_view(recording).substr(at, piece));
  return pause.Seen();
}

TEST(PickupPause, PiecesOfAnySizeGiveTheWholeRecordingsVerdict) {
  struct Case {
    const char* what;
    std::string recording;
    bool pickup;
  };
  const Case cases[] = {
      {"86 quiet blocks after ringing", Loud(40) + Quiet(86) + Loud(1), true},
      {"85 quiet blocks are a ring pause", Loud(40) + Quiet(85) + Loud(40), false},
      {"quiet runs split by one loud block", Quiet(60) + Loud(1) + Quiet(60), false},
      {"the last quiet block not yet complete", Loud(3) + Quiet(85) + std::string(19, '\xD5'), false},
      {"only ringing", Loud(200), false},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1u, 7u, 19u, 20u, 21u, 333u, 100000u}) {
      EXPECT_EQ(FedInPieces(c.recording, piece), c.pickup) << c.what << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace vz::test
