#include <gtest/gtest.h>

#include "MediaTestUtil.h"
#include "media/Vox.h"

namespace vz {
namespace {

TEST(Vox, DecodesAKnownSequence) {
  // Step index starts at 16 (step 73).
  //   0x7 -> +73+36+18+9 = 136, index 16+8 = 24 (step 157)
  //   0x0 -> +157/8 = 19 -> 155, index 23 (step 143)
  //   0x8 -> -143/8 = -17 -> 138, index 22 (step 130)
  //   0xC -> -(130+16) = -146 -> -8, index 24 (step 157)
  const std::vector<uint8_t> vox = {0x70, 0x8C};
  EXPECT_EQ(DecodeVox(vox), (std::vector<int16_t>{136, 155, 138, -8}));
}

TEST(Vox, StepIndexAndSampleStayInRange) {
  // Repeated largest positive nibbles drive the step to its top and the
  // sample to the 16-bit limit without overflow.
  std::vector<int16_t> up = DecodeVox(std::vector<uint8_t>(200, 0x77));
  EXPECT_EQ(up.back(), 32767);
  std::vector<int16_t> down = DecodeVox(std::vector<uint8_t>(200, 0xFF));
  EXPECT_EQ(down.back(), -32768);
}

TEST(Vox, FileBecomesAPcmWave) {
  test::ScratchDir dir;
  test::WriteBytes(dir / "a.vox", std::vector<uint8_t>(1000, 0x17));
  ASSERT_EQ(DecodeVoxFile(dir / "a.vox", dir / "a.vox.wav"), 0);
  std::vector<uint8_t> wave = test::ReadBytes(dir / "a.vox.wav");
  ASSERT_EQ(wave.size(), 46u + 4000);
  EXPECT_EQ(GetLe32(&wave[4]), wave.size() - 8);
  EXPECT_EQ(GetLe32(&wave[42]), 4000u);
  int format = -1;
  EXPECT_EQ(test::ReadSamples(dir / "a.vox.wav", &format).size(), 2000u);
  EXPECT_EQ(format, kVocPcm16);
  test::ExpectSoxReads(dir / "a.vox.wav");
  EXPECT_EQ(DecodeVoxFile(dir / "missing.vox", dir / "m.wav"), -1);
}

}  // namespace
}  // namespace vz
