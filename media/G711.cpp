#include "media/G711.h"

#include <algorithm>

namespace vz {

int16_t DecodeALaw(uint8_t code) {
  // Even bits are inverted on the wire; after XOR 0x55 bit 7 set means positive.
  int a = code ^ 0x55;
  int segment = (a & 0x70) >> 4;
  int magnitude = (a & 0x0F) << 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

int16_t DecodeMuLaw(uint8_t code) {
  // Segment bases of the mu-law curve: 132 * (2^e - 1).
  static constexpr int kBase[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
  int x = code ^ 0xFF;
  int exponent = (x >> 4) & 0x07;
  int magnitude = ((x & 0x0F) << (exponent + 3)) + kBase[exponent];
  return static_cast<int16_t>((x & 0x80) ? -magnitude : magnitude);
}

uint8_t EncodeALaw(int16_t sample) {
  // Segment end points of the 13-bit magnitude.
  static constexpr int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    value = -value - 1;
  }
  int segment = 0;
  while (segment < 8 && value > kSegmentEnd[segment]) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = segment << 4;
  code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
  return static_cast<uint8_t>(code ^ mask);
}

uint8_t EncodeMuLaw(int16_t sample) {
  // Bias of the mu-law curve and the largest magnitude it codes.
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  int value = sample;
  int sign = value < 0 ? 0x80 : 0;
  if (value < 0) value = -value;
  value = std::min(value, kClip) + kBias;
  int exponent = 7;
  for (int mask = 0x4000; exponent > 0 && !(value & mask); mask >>= 1) --exponent;
  int mantissa = (value >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

}  // namespace vz
