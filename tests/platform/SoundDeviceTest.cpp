/*
 * Tests the null and PulseAudio sound devices through the same sequence of Open, blocking Write or
 * Read, and Close, with Drain after playback. The null device must take as long as real audio
 * would, so elapsed time is measured on the steady clock. The record feed and the device choice
 * are process-wide settings made outside the device objects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/SoundDevice.h"

namespace vz {
namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(NullSoundDevice, PacesPlaybackInRealTimePerFormat) {
  struct Case {
    SoundFormat format;
    // At 8000 samples a second, the one-byte formats need 3200 bytes for 0.4 s and the 16-bit
    // format needs 6400.
    size_t bytes;  // 400 ms in the format
  };
  for (const auto& c : {Case{SoundFormat::ALaw, 3200}, Case{SoundFormat::MuLaw, 3200}, Case{SoundFormat::S16LE, 6400}}) {
    auto device = MakeNullSoundDevice();
    ASSERT_EQ(device->Open(SoundDirection::Playback, c.format), 0);
    // Each of the four blocks holds 100 ms: 800 bytes, or 1600 for S16LE.
    std::vector<uint8_t> block(c.bytes / 4);
    auto start = Clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(device->Write(block.data(), block.size()));
    device->Drain();
    long ms = ElapsedMs(start);
    // The lower bound allows 100 ms less than the nominal 400; the wide upper bound tolerates a
    // busy machine and still catches a stall.
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 5000);
    device->Close();
  }
}

TEST(NullSoundDevice, RecordsTheFeedThenSilence) {
  std::string feed = (std::filesystem::temp_directory_path() / "vz_null_feed.raw").string();
  {
    std::ofstream out(feed, std::ios::binary);
    out << "abc";
  }
  // The feed must be set before Open. It is cleared right after, and the open device is still
  // expected to deliver it, while devices opened later do not inherit it.
  SetNullRecordFeed(feed);
  auto device = MakeNullSoundDevice();
  ASSERT_EQ(device->Open(SoundDirection::Record, SoundFormat::ALaw), 0);
  SetNullRecordFeed("");
  std::vector<uint8_t> got(6, 0);
  auto start = Clock::now();
  ASSERT_TRUE(device->Read(got.data(), got.size()));
  // The feed has three bytes for a request of six; the read still succeeds and the rest is 0xD5,
  // A-law silence.
  EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 'c', 0xD5, 0xD5, 0xD5}));
  // A second of A-law takes about a second to record.
  std::vector<uint8_t> second(8000);
  // The time runs from before the first read, so it covers 8006 bytes, about 1 s; 700 ms leaves
  // room for coarse pacing.
  ASSERT_TRUE(device->Read(second.data(), second.size()));
  EXPECT_GE(ElapsedMs(start), 700);
  EXPECT_EQ(second, std::vector<uint8_t>(8000, 0xD5));
  std::filesystem::remove(feed);
}

TEST(SoundDeviceChoice, SettingOverridesTheAutomaticChoice) {
  SetSoundDeviceChoice("null");
  EXPECT_EQ(ActiveSoundDevice(), "null");
  // A forced choice is reported by name whether or not a server can be reached. The last call
  // returns to the automatic choice, so later tests do not inherit a forced one.
  SetSoundDeviceChoice("pulse");
  EXPECT_EQ(ActiveSoundDevice(), "pulse");
  SetSoundDeviceChoice("");
  EXPECT_EQ(ActiveSoundDevice(), PulseServerReachable() ? "pulse" : "null");
}

// Runs only where a PulseAudio server answers (for example the headless
// null-sink server); plays and records a quarter second through it.
TEST(PulseSoundDevice, PlaysAndRecordsWhenAServerAnswers) {
  if (!PulseServerReachable()) GTEST_SKIP() << "no PulseAudio server";
  for (auto direction : {SoundDirection::Playback, SoundDirection::Record}) {
    // Each direction gets a device of its own; 2000 bytes at 8000 a second make the quarter
    // second.
    auto device = MakePulseSoundDevice();
    ASSERT_EQ(device->Open(direction, SoundFormat::ALaw), 0);
    std::vector<uint8_t> block(2000, 0xD5);
    if (direction == SoundDirection::Playback) {
      EXPECT_TRUE(device->Write(block.data(), block.size()));
      device->Drain();
    } else {
      EXPECT_TRUE(device->Read(block.data(), block.size()));
    }
    device->Close();
  }
}

}  // namespace
}  // namespace vz
