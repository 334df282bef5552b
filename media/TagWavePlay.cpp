/*
 * Plays a voice file by turning it block by block into 16-bit samples and writing them to the
 * sound device from a worker thread. Open ends the previous play, has Prepare find the sound and
 * open the device, then starts Run. The owner steers a running play through atomics (stop, loop,
 * volume), and Run answers with finished_ and an event. The file's bytes, its bounds and the
 * device are set before the thread starts and released only after it is joined.
 */
#include "media/TagWavePlay.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/Host.h"
#include "media/G711.h"
#include "media/VocFile.h"
#include "media/Vox.h"

namespace vz {

namespace {

// Smaller files hold no playable sound.
constexpr size_t kMinPlayFile = 190;
// A headerless file ends with 90 bytes that are not sound.
constexpr size_t kHeaderlessTail = 90;
// 2048 bytes: a quarter second of A-law per block, which bounds how long a
// stop waits for the thread.
constexpr size_t kBlock = 2048;
constexpr int kStopWaitMs = 5000;
// The code the device open reports for a format it cannot play (the wave
// API's "unsupported format"), kept so the log reads as it always has.
constexpr int kBadFormat = 32;

bool EndsWithVox(const std::string& file) {
  if (file.size() < 4) return false;
  std::string ext = file.substr(file.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == ".VOX";
}

}  // namespace

std::string PlayableVocPath(const std::string& file) {
  if (!EndsWithVox(file)) return file;
  std::string companion = file + ".wav";
  std::error_code e1, e2;
  auto voxTime = std::filesystem::last_write_time(LocalPath(file), e1);
  auto waveTime = std::filesystem::last_write_time(LocalPath(companion), e2);
  // A companion alone is enough: when the ".VOX" file is gone the decoded copy still plays, and
  // only with both missing is the result empty.
  if (e1) return e2 ? std::string() : companion;
  if (e2 || waveTime < voxTime) {
    if (DecodeVoxFile(file, companion) != 0) return std::string();
  }
  return companion;
}

TagWavePlay::~TagWavePlay() { Stop(); }

int TagWavePlay::Open(const std::string& file, int volumePercent, long startOffset, bool loop) {
  // The old thread reads file_ and device_, which Prepare replaces, so it must be joined first.
  Stop();
  volume_ = std::clamp(volumePercent, 0, 100);
  loop_ = loop;
  openResult_ = Prepare(file, startOffset);
  if (openResult_ != 0) return openResult_;
  // Stop leaves stopping_ set; without this reset, before the thread exists, Run would leave its
  // loop at once.
  stopping_ = false;
  deviceFailed_ = false;
  finished_ = false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    WriteLog("CreateThread() Err.");
    finished_ = true;
    device_.reset();
    openResult_ = -2;
  }
  return openResult_;
}

// Reads the file, finds its sound and opens the device; the Open result.
int TagWavePlay::Prepare(const std::string& file, long startOffset) {
  std::string path = PlayableVocPath(file);
  auto bytes = path.empty() ? std::nullopt : ReadWholeFile(path);
  if (!bytes) {
    Shell().ShowMessage("出错了Play()", Format("打不开'%s'", file.c_str()));
    return -1;
  }
  if (bytes->size() < kMinPlayFile) return -2;
  file_ = std::move(*bytes);
  sample_ = Sample::ALaw;
  dataStart_ = 0;
  // Cannot wrap: the size check above leaves at least 190 bytes, so at least 100 remain as sound.
  dataEnd_ = file_.size() - kHeaderlessTail;
  if (file_[0] == 'R' && file_[1] == 'I' && file_[2] == 'F' && file_[3] == 'F') {
    auto wave = LocateWaveData(file_);
    bool playable = wave && wave->rate == 8000 && wave->channels == 1 &&
                    ((wave->formatTag == kWaveALaw || wave->formatTag == kWaveMuLaw) ? wave->bits == 8
                     : wave->formatTag == kWavePcm                                  ? wave->bits == 16
                                                                                    : false);
    if (!playable) {
      WriteLog(Format("waveOutOpen Err. [%d], id=%d", kBadFormat, -1));
      return -3;
    }
    sample_ = wave->formatTag == kWaveALaw ? Sample::ALaw : wave->formatTag == kWaveMuLaw ? Sample::MuLaw : Sample::S16;
    dataStart_ = wave->offset;
    dataEnd_ = wave->offset + wave->size;
  }
  size_t offset = static_cast<size_t>(std::max(startOffset, 0L));
  // Keeps the start on a whole 16-bit sample: offset 101 becomes 100. An odd start would pair the
  // halves of neighbouring samples.
  if (sample_ == Sample::S16) offset &= ~size_t{1};
  // An offset beyond the sound lands on its end, so the play finishes at once, or begins from the
  // start when looping.
  position_ = std::min(dataStart_ + offset, dataEnd_);
  device_ = makeDevice_();
  int error = device_->Open(SoundDirection::Playback, SoundFormat::S16LE);
  if (error != 0) {
    WriteLog(Format("waveOutOpen Err. [%d], id=%d", error, -1));
    device_.reset();
    return -3;
  }
  return 0;
}

void TagWavePlay::ToDevice(const uint8_t* bytes, size_t size, std::vector<int16_t>& out) const {
  out.clear();
  // Read once, so one block has one volume even if SetVolume runs meanwhile. As it lies between 0
  // and 100, scaling cannot leave the 16-bit range: 1000 at 50 gives 500.
  int volume = volume_;
  auto scaled = [volume](int s) { return static_cast<int16_t>(s * volume / 100); };
  if (sample_ == Sample::S16) {
    for (size_t i = 0; i + 1 < size; i += 2) out.push_back(scaled(static_cast<int16_t>(GetLe16(bytes + i))));
    return;
  }
  for (size_t i = 0; i < size; ++i) out.push_back(scaled(sample_ == Sample::ALaw ? DecodeALaw(bytes[i]) : DecodeMuLaw(bytes[i])));
}

void TagWavePlay::Run() {
  std::vector<int16_t> block;
  while (!stopping_) {
    if (position_ >= dataEnd_) {
      // A loop over empty sound would spin without ever writing, so it ends like a plain play.
      if (!loop_ || dataEnd_ == dataStart_) break;
      position_ = dataStart_;
    }
    size_t n = std::min(kBlock, dataEnd_ - position_);
    ToDevice(file_.data() + position_, n, block);
    position_ += n;
    if (!device_->Write(block.data(), block.size() * sizeof(int16_t))) {
      // The sound server went away mid-play (a stop only sets stopping_);
      // the next play finds the device missing and fails.
      if (!stopping_) {
        deviceFailed_ = true;
        WriteLog("Play: the sound device stopped taking sound, the play ends");
      }
      break;
    }
  }
  if (stopping_ || deviceFailed_) {
    device_->Flush();
  } else {
    device_->Drain();
  }
  // Set before the signal, so that Stop finds its condition true when it wakes.
  finished_ = true;
  finishedEvent_.Signal();
  if (TagWakeEvent* event = onFinish_.load()) event->Signal();
}

void TagWavePlay::Join() {
  if (thread_.joinable()) thread_.join();
  if (device_) device_->Close();
  device_.reset();
  file_.clear();
}

void TagWavePlay::Stop() {
  // A Stop that arrives while another is under way returns at once, so the thread is not joined
  // twice.
  if (insideStop_.exchange(true)) return;
  stopping_ = true;
  finishedEvent_.WaitUntil(kStopWaitMs, [this] { return finished_.load(); });
  Join();
  insideStop_ = false;
}

int TagWavePlay::SetVolume(int percent) {
  // The device stays set after a play ends by itself, until the next Stop or Open, so the volume
  // can still be set then.
  if (!device_) return -1;
  volume_ = std::clamp(percent, 0, 100);
  return 0;
}

}  // namespace vz
