#include <gtest/gtest.h>

#include <cstdio>

#include "MediaTestUtil.h"
#include "media/G711.h"

namespace vz {
namespace {

TEST(G711, EveryALawCodeSurvivesDecodeThenEncode) {
  for (int code = 0; code < 256; ++code) EXPECT_EQ(EncodeALaw(DecodeALaw(static_cast<uint8_t>(code))), code) << code;
}

// Codes in order of increasing value: negative codes from the loudest
// (segment 7, mantissa 15) down to zero, then positive codes upwards.
// A-law inverts the even bits; bit 7 set (after XOR 0x55) is positive.
TEST(G711, DecodeIsStrictlyMonotonicAcrossTheCodeSpace) {
  auto aLawValue = [](int signBit, int magnitude) { return DecodeALaw(static_cast<uint8_t>((signBit | magnitude) ^ 0x55)); };
  auto muLawValue = [](int signBit, int magnitude) {
    // mu-law inverts all bits; bit 7 set (after XOR 0xFF) is negative.
    return DecodeMuLaw(static_cast<uint8_t>((signBit | magnitude) ^ 0xFF));
  };
  int previousA = -40000, previousMu = -40000;
  for (int step = 0; step < 256; ++step) {
    bool negative = step < 128;
    int magnitude = negative ? 127 - step : step - 128;
    int a = aLawValue(negative ? 0x00 : 0x80, magnitude);
    int mu = muLawValue(negative ? 0x80 : 0x00, magnitude);
    EXPECT_GT(a, previousA) << step;
    // mu-law has two codes for zero (+0 and -0).
    if (!(mu == 0 && previousMu == 0)) {
      EXPECT_GT(mu, previousMu) << step;
    }
    previousA = a;
    previousMu = mu;
  }
}

TEST(G711, KnownSamplePoints) {
  struct Case {
    int16_t sample;
    uint8_t aLaw;
  };
  // From the ITU reference encoder: zero is 0xD5, -1 is 0x55, full scale
  // is 0xAA / 0x2A.
  const Case cases[] = {{0, 0xD5}, {-1, 0x55}, {15, 0xD5}, {16, 0xD4}, {-16, 0x55}, {-17, 0x54},
                        {32767, 0xAA}, {-32768, 0x2A}, {1000, 0xFA}, {-1000, 0x7A}, {4095, 0x9A}};
  for (const auto& c : cases) EXPECT_EQ(EncodeALaw(c.sample), c.aLaw) << c.sample;
  EXPECT_EQ(DecodeALaw(0xD5), 8);
  EXPECT_EQ(DecodeALaw(0x55), -8);
  EXPECT_EQ(DecodeALaw(0xAA), 32256);
  EXPECT_EQ(DecodeALaw(0x2A), -32256);
  EXPECT_EQ(DecodeMuLaw(0xFF), 0);
  EXPECT_EQ(DecodeMuLaw(0x80), 32124);
  EXPECT_EQ(DecodeMuLaw(0x00), -32124);
}

// The encoder quantises every 16-bit value to the level whose interval
// holds it: the decoded level is never further away than half a step of
// its segment (16 in segments 0 and 1, doubling in each segment after).
TEST(G711, EncodingErrorStaysWithinHalfAStep) {
  for (int v = -32768; v <= 32767; ++v) {
    uint8_t code = EncodeALaw(static_cast<int16_t>(v));
    int segment = ((code ^ 0x55) >> 4) & 0x07;
    int step = segment <= 1 ? 16 : 16 << (segment - 1);
    ASSERT_LE(std::abs(DecodeALaw(code) - v), step / 2) << v;
  }
}

// sox carries its own G.711 tables: decoding every code must agree with them.
TEST(G711, DecodeAgreesWithSox) {
  if (!test::HaveSox()) GTEST_SKIP() << "sox is not installed";
  test::ScratchDir dir;
  std::vector<uint8_t> codes;
  for (int c = 0; c < 256; ++c) codes.push_back(static_cast<uint8_t>(c));
  test::WriteBytes(dir / "codes.al", codes);
  std::string decode = Format("sox -D -t raw -r 8000 -e a-law -b 8 -c 1 '%s' -t raw -e signed -b 16 '%s'",
                              (dir / "codes.al").c_str(), (dir / "codes.raw").c_str());
  ASSERT_EQ(std::system(decode.c_str()), 0);
  std::vector<uint8_t> linear = test::ReadBytes(dir / "codes.raw");
  ASSERT_EQ(linear.size(), 512u);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(DecodeALaw(static_cast<uint8_t>(c)), static_cast<int16_t>(GetLe16(&linear[2 * c]))) << c;
}

}  // namespace
}  // namespace vz
