// The PC sound player: streams one voice file to the sound device in blocks
// from a thread of its own.
//
// The owner (a line's run thread) opens, stops and asks whether the play has
// finished; the player's thread owns the device and the file's sound while
// it plays. The thread is joined before the next play and in the destructor.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundDevice.h"
#include "platform/WakeEvent.h"

namespace vz {

class TagWavePlay {
 public:
  explicit TagWavePlay(SoundDeviceMaker makeDevice = MakeSoundDevice) : makeDevice_(std::move(makeDevice)) {}
  ~TagWavePlay();
  TagWavePlay(const TagWavePlay&) = delete;
  TagWavePlay& operator=(const TagWavePlay&) = delete;

  // Stops any current play, then opens the file and starts playing it from
  // `startOffset` bytes into its sound. 0 playing; -1 the file cannot be
  // opened; -2 it is too small or the thread cannot start; -3 the device
  // cannot be opened for its format.
  int Open(const std::string& file, int volumePercent, long startOffset, bool loop = false);
  // Ends the play and waits (at most 5 seconds) for the thread to notice.
  void Stop();
  // True once the play has ended, failed or was stopped.
  bool Finished() const { return finished_; }
  // Percent, above 100 counted as 100; takes effect with the next block.
  // 0; -1 when nothing is open.
  int SetVolume(int percent);
  void SetLoop(bool loop) { loop_ = loop; }
  // Signals the event whenever a play finishes (nullptr: none); the event
  // must outlive the player or be removed first.
  void SignalOnFinish(TagWakeEvent* event) { onFinish_.store(event); }
  int OpenResult() const { return openResult_; }

 private:
  enum class Sample { ALaw, MuLaw, S16 };
  int Prepare(const std::string& file, long startOffset);
  void Run();
  // Decodes and scales one block into the device's 16-bit samples.
  void ToDevice(const uint8_t* bytes, size_t size, std::vector<int16_t>& out) const;
  void Join();

  SoundDeviceMaker makeDevice_;
  std::unique_ptr<SoundDevice> device_;
  std::thread thread_;
  std::vector<uint8_t> file_;  // the whole file; read by the thread while it runs
  Sample sample_ = Sample::ALaw;
  size_t dataStart_ = 0, dataEnd_ = 0, position_ = 0;
  int openResult_ = 0;
  std::atomic<int> volume_{100};
  std::atomic<bool> finished_{true};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> deviceFailed_{false};
  std::atomic<bool> insideStop_{false};
  std::atomic<bool> loop_{false};
  std::atomic<TagWakeEvent*> onFinish_{nullptr};
  TagWakeEvent finishedEvent_;  // signalled when the thread has finished, for Stop
};

// The file a ".VOX" name is played from: its decoded companion (the name
// with ".wav" appended), decoded again when missing or older than the ".VOX"
// file. Other names are returned unchanged; empty when decoding failed.
std::string PlayableVocPath(const std::string& file);

}  // namespace vz
