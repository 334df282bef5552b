/*
 * Averages sample magnitudes with the sign bit left out, so positive and negative swings add up;
 * without samples the level is 0.
 */
#include "lines/card/ALawLevel.h"

namespace vz {

int MeanALawMagnitude(const uint8_t* alaw, int n) {
  static const int kBias[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
  if (n <= 0) return 0;
  long sum = 0;
  for (int i = 0; i < n; ++i) {
    int y = alaw[i] ^ 0xD5;
    int segment = y >> 4 & 7;
    sum += ((y & 15) << (segment + 3)) + kBias[segment];
  }
  return static_cast<int>(sum / n);
}

}  // namespace vz
