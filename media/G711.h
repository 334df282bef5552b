// G.711 sample conversion between 8-bit A-law / mu-law codes and 16-bit
// linear samples. Pure functions, safe from any thread.
#pragma once
#include <cstdint>

namespace vz {

int16_t DecodeALaw(uint8_t code);
int16_t DecodeMuLaw(uint8_t code);
// The A-law compression of the ITU reference code.
uint8_t EncodeALaw(int16_t sample);
// The mu-law compression of the ITU reference code.
uint8_t EncodeMuLaw(int16_t sample);

}  // namespace vz
