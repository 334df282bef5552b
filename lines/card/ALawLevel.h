// The card's measure of sound: the mean magnitude of A-law samples, each
// expanded with the card's segment table (y = x xor 0xD5, segment = bits
// 4-6, magnitude = (low 4 bits << (segment + 3)) + bias[segment]). Silence
// detection and the colour-ring check call a group of samples sound when
// this is 100 or more. Pure function.
#pragma once
#include <cstdint>

namespace vz {

int MeanALawMagnitude(const uint8_t* alaw, int n);

}  // namespace vz
