#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "MediaTestUtil.h"
#include "media/TagWavePlay.h"
#include "media/TagWaveRecord.h"
#include "platform/Clock.h"

namespace vz {
namespace {

using test::Silence;
using test::Tone;

// A device that keeps what is played; it can refuse to open.
struct Captured {
  // Guards the samples while the player's thread appends and the test polls Count(). Tests index
  // the vector without the lock only once playing has finished.
  std::mutex lock;
  std::vector<int16_t> samples;
  size_t Count() {
    std::lock_guard g(lock);
    return samples.size();
  }
};

// Write returns at once, so a sound plays here much faster than it lasts.
class CapturingDevice : public SoundDevice {
 public:
  // The sink is shared because the device belongs to the player, while the test still needs the
  // samples after the device is gone. Later devices add to the same sink.
  CapturingDevice(std::shared_ptr<Captured> sink, int openResult) : sink_(std::move(sink)), openResult_(openResult) {}
  int Open(SoundDirection, SoundFormat format) override {
    // Write treats its bytes as 16-bit samples, which holds only for this format.
    EXPECT_EQ(format, SoundFormat::S16LE);
    return openResult_;
  }
  bool Write(const void* data, size_t size) override {
    std::lock_guard g(sink_->lock);
    auto* s = static_cast<const int16_t*>(data);
    // The size is in bytes, two per sample.
    sink_->samples.insert(sink_->samples.end(), s, s + size / 2);
    return true;
  }
  bool Read(void*, size_t) override { return false; }
  void Drain() override {}
  void Flush() override {}
  void Close() override {}

 private:
  std::shared_ptr<Captured> sink_;
  int openResult_;
};

// Registers itself as the shell for its lifetime and keeps the latest message. The destructor
// takes the registration back, so no pointer to a dead object is left. Use one at a time, since a
// second would take the first one's place.
class CapturedShell : public TagShell {
 public:
  CapturedShell() { SetShell(this); }
  ~CapturedShell() override { SetShell(nullptr); }
  void ShowMessage(std::string_view caption, std::string_view text) override {
    std::lock_guard g(lock_);
    last_ = std::string(caption) + "|" + std::string(text);
  }
  std::string Last() {
    std::lock_guard g(lock_);
    return last_;
  }

 private:
  std::mutex lock_;
  std::string last_;
};

// Polls every 10 ms and gives up after about limitMs. The state is read once more at the end, so
// the result is true only if playing really ended.
bool WaitFinished(const TagWavePlay& player, int limitMs = 5000) {
  for (int waited = 0; !player.Finished() && waited < limitMs; waited += 10) SleepMs(10);
  return player.Finished();
}

class WavePlayTest : public ::testing::Test {
 protected:
  // The returned maker holds a pointer to the fixture, so it must not outlive the test. Any
  // openResult other than 0 plays the part of a device that refuses to open.
  SoundDeviceMaker Capturing(int openResult = 0) {
    return [this, openResult] { return std::make_unique<CapturingDevice>(played, openResult); };
  }
  test::ScratchDir dir;
  std::shared_ptr<Captured> played = std::make_shared<Captured>();
};

TEST_F(WavePlayTest, PlaysTheSoundOfAWaveFileAtTheVolume) {
  std::vector<int16_t> tone = Tone(3000, 440, 16000);
  // PCM keeps the samples exact, so each one can be compared with its half at volume 50; A-law
  // would round them.
  test::WriteWave(dir / "a.wav", tone, /*pcm=*/true);
  TagWavePlay player(Capturing());
  ASSERT_EQ(player.Open(dir / "a.wav", 50, 0), 0);
  ASSERT_TRUE(WaitFinished(player));
  ASSERT_EQ(played->Count(), 3000u);
  for (size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(played->samples[i], tone[i] / 2) << i;
}

TEST_F(WavePlayTest, HeaderlessFileOf1000BytesPlays910) {
  test::WriteBytes(dir / "a.voc", test::ALawBytes(Tone(1000)));
  TagWavePlay player(Capturing());
  ASSERT_EQ(player.Open(dir / "a.voc", 100, 0), 0);
  ASSERT_TRUE(WaitFinished(player));
  // Of a headerless file 90 bytes are left out, whereas the wave above plays in full.
  EXPECT_EQ(played->Count(), 910u);
}

TEST_F(WavePlayTest, StartsAtTheByteOffset) {
  test::WriteWave(dir / "a.wav", test::Join({Silence(1000), Tone(1000, 440, 8000)}));
  TagWavePlay player(Capturing());
  // The offset counts from the start of the sound, one byte per A-law sample. It skips just the
  // silence and leaves 1000 samples; counted from the start of the file, the 46-byte header would
  // leave 1046.
  ASSERT_EQ(player.Open(dir / "a.wav", 100, 1000), 0);
  ASSERT_TRUE(WaitFinished(player));
  ASSERT_EQ(played->Count(), 1000u);
  EXPECT_GT(test::PeakOf(played->samples, 0, 1000), 7000);
}

TEST_F(WavePlayTest, LoopRepeatsUntilStopped) {
  test::WriteWave(dir / "a.wav", Tone(500));
  TagWavePlay player(Capturing());
  ASSERT_EQ(player.Open(dir / "a.wav", 100, 0, /*loop=*/true), 0);
  // 5000 samples take ten passes over the 500-sample file, so the sound must have started again
  // several times.
  for (int waited = 0; played->Count() < 5000 && waited < 5000; waited += 10) SleepMs(10);
  EXPECT_FALSE(player.Finished());
  player.Stop();
  EXPECT_TRUE(player.Finished());
  EXPECT_GE(played->Count(), 5000u);
}

TEST_F(WavePlayTest, OpenFailures) {
  CapturedShell shell;
  test::LogLines log;
  test::WriteBytes(dir / "small.wav", std::vector<uint8_t>(189, 0xD5));
  std::vector<uint8_t> fast = WaveHeader(18, kWaveALaw, 400);
  // The rate is patched to 16000 in an otherwise good header, so the rate alone causes the
  // refusal.
  PutLe32(&fast[24], 16000);
  fast.resize(fast.size() + 400, 0xD5);
  test::WriteBytes(dir / "fast.wav", fast);
  test::WriteWave(dir / "ok.wav", Tone(400));
  struct Case {
    std::string file;
    SoundDeviceMaker device;
    int result;
  };
  // The result -1 stands for a file that cannot be opened and -2 for one that is too small. Both
  // an unusable wave and a device that refuses give -3.
  const std::vector<Case> cases = {{dir / "missing.wav", Capturing(), -1},
                                   {dir / "small.wav", Capturing(), -2},
                                   {dir / "fast.wav", Capturing(), -3},
                                   {dir / "ok.wav", Capturing(-5), -3}};
  for (const auto& c : cases) {
    TagWavePlay player(c.device);
    EXPECT_EQ(player.Open(c.file, 100, 0), c.result) << c.file;
    EXPECT_EQ(player.OpenResult(), c.result);
    // A failed Open must count as finished, or a caller waiting for the end would wait for ever.
    EXPECT_TRUE(player.Finished()) << c.file;
  }
  // The missing file was the first case, and its message is still the latest, so the other three
  // failures showed no different one.
  EXPECT_EQ(shell.Last(), "出错了Play()|打不开'" + (dir / "missing.wav") + "'");
  EXPECT_TRUE(log.Has("waveOutOpen Err. [-5], id=-1"));
  EXPECT_EQ(played->Count(), 0u);
}

TEST_F(WavePlayTest, VoxIsDecodedOnceUntilItChanges) {
  namespace fs = std::filesystem;
  // Each byte holds two 4-bit codes, so 500 bytes decode to 1000 samples. The counts below add up
  // over all plays: 1000, then 1300, then 2300.
  test::WriteBytes(dir / "a.VOX", std::vector<uint8_t>(500, 0x17));
  TagWavePlay player(Capturing());
  ASSERT_EQ(player.Open(dir / "a.VOX", 100, 0), 0);
  ASSERT_TRUE(WaitFinished(player));
  EXPECT_EQ(played->Count(), 1000u);
  ASSERT_TRUE(fs::exists(dir / "a.VOX.wav"));

  // A newer companion is played as it is.
  test::WriteWave(dir / "a.VOX.wav", Silence(300), /*pcm=*/true);
  // The times are set 10 seconds apart by hand, so the outcome does not hang on the clock or on
  // how finely the file system stores times.
  fs::last_write_time(dir / "a.VOX.wav", fs::last_write_time(dir / "a.VOX") + std::chrono::seconds(10));
  ASSERT_EQ(player.Open(dir / "a.VOX", 100, 0), 0);
  ASSERT_TRUE(WaitFinished(player));
  EXPECT_EQ(played->Count(), 1300u);

  // Touching the ".VOX" file makes it decode again.
  fs::last_write_time(dir / "a.VOX", fs::last_write_time(dir / "a.VOX.wav") + std::chrono::seconds(10));
  ASSERT_EQ(player.Open(dir / "a.VOX", 100, 0), 0);
  ASSERT_TRUE(WaitFinished(player));
  // 1300 + 1000: the companion was decoded afresh. Playing the old one again would have given
  // 1600.
  EXPECT_EQ(played->Count(), 2300u);
}

// The null device takes as long as the sound lasts.
TEST_F(WavePlayTest, NullDevicePlaysInRealTime) {
  test::WriteWave(dir / "a.wav", Tone(3200));  // 400 ms
  TagWavePlay player(MakeNullSoundDevice);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(player.Open(dir / "a.wav", 100, 0), 0);
  // Open returns while the sound is still playing, so this holds right after the call.
  EXPECT_FALSE(player.Finished());
  ASSERT_TRUE(WaitFinished(player));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // 3200 samples at 8 per millisecond last 400 ms. The lower limit leaves some slack, and the
  // upper one allows for a slow machine.
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 5000);
}

TEST_F(WavePlayTest, StopEndsALongPlayPromptly) {
  test::WriteWave(dir / "a.wav", Tone(8000 * 60));  // a minute
  TagWavePlay player(MakeNullSoundDevice);
  ASSERT_EQ(player.Open(dir / "a.wav", 100, 0), 0);
  SleepMs(100);
  auto start = std::chrono::steady_clock::now();
  player.Stop();
  EXPECT_TRUE(player.Finished());
  // The sound has nearly a minute left at this point, so ending within 5 seconds shows that Stop
  // does not wait for the rest to play.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

class WaveRecordTest : public ::testing::Test {
 protected:
  // The feed is set through a free function and not on a recorder, so it is reset before and after
  // each test to keep one test's input out of the next.
  void SetUp() override { SetNullRecordFeed(""); }
  void TearDown() override { SetNullRecordFeed(""); }
  test::ScratchDir dir;
};

TEST_F(WaveRecordTest, RecordsTheFedSoundIntoAValidWave) {
  std::vector<int16_t> tone = Tone(4000, 440, 12000);  // half a second
  test::WriteBytes(dir / "feed.raw", test::PcmBytes(tone));
  SetNullRecordFeed(dir / "feed.raw");
  {
    // The block ends the recorder's life before the file is read, as there is no Close call here.
    TagWaveRecord recorder(MakeNullSoundDevice);
    ASSERT_EQ(recorder.Create(dir / "rec.wav"), 0);
    ASSERT_EQ(recorder.Start(), 0);
    EXPECT_FALSE(recorder.Done());
    // 10000 bytes are 5000 samples, more than the 4000 in the feed, so the recording runs on into
    // the silence after it.
    for (int waited = 0; recorder.BytesRecorded() < 10000 && waited < 10000; waited += 20) SleepMs(20);
    recorder.Stop();
    EXPECT_TRUE(recorder.Done());
  }
  std::vector<uint8_t> wave = test::ReadBytes(dir / "rec.wav");
  ASSERT_GE(wave.size(), 48u + 10000);
  // The recorder writes a 20-byte fmt chunk, so the data size is at 12 + 8 + 20 + 4 = 44 and the
  // sound starts at 48.
  EXPECT_EQ(GetLe32(&wave[16]), 20u);
  EXPECT_EQ(GetLe32(&wave[44]), wave.size() - 48);
  EXPECT_EQ(GetLe32(&wave[4]), wave.size() - 8);
  int format = -1;
  std::vector<int16_t> samples = test::ReadSamples(dir / "rec.wav", &format);
  EXPECT_EQ(format, kVocPcm16);
  ASSERT_GE(samples.size(), 5000u);
  EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 4000), tone);
  EXPECT_EQ(test::PeakOf(samples, 4000, samples.size()), 0);  // silence after the feed
  test::ExpectSoxReads(dir / "rec.wav");
}

TEST_F(WaveRecordTest, FailuresAreReported) {
  CapturedShell shell;
  test::LogLines log;
  TagWaveRecord recorder(MakeNullSoundDevice);
  // Start needs a file from Create first; without one it fails with -1 and a log entry, not a
  // message.
  EXPECT_EQ(recorder.Start(), -1);
  EXPECT_TRUE(log.Has("wavFp==NULL"));
  // The folders in this path do not exist, so the file cannot be created.
  std::string bad = dir / "no/such/dir/rec.wav";
  EXPECT_EQ(recorder.Create(bad), -1);
  EXPECT_EQ(shell.Last(), "出错了Record()|无法创建'" + bad + "'");
}

}  // namespace
}  // namespace vz
