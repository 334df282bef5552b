// The PC sound recorder: records 8000 Hz mono 16-bit PCM from the sound
// device into a wave file from a thread of its own.
//
// The owner (a line's run thread) creates, starts, stops and closes; the
// recorder's thread owns the device and writes the file while it records.
// The thread is joined by Stop, and Close (or the destructor) completes the
// wave header.
#pragma once
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/SoundDevice.h"
#include "platform/WakeEvent.h"

namespace vz {

class TagWaveRecord {
 public:
  explicit TagWaveRecord(SoundDeviceMaker makeDevice = MakeSoundDevice) : makeDevice_(std::move(makeDevice)) {}
  ~TagWaveRecord() { Close(); }
  TagWaveRecord(const TagWaveRecord&) = delete;
  TagWaveRecord& operator=(const TagWaveRecord&) = delete;

  // Creates the file with an empty wave header. 0, or -1 when it cannot be created.
  int Create(const std::string& path);
  // Starts recording. 0; -1 without a file; -2 when the thread cannot
  // start; -3 when the device cannot be opened.
  int Start();
  // Ends the recording and waits (at most 5 seconds) for the thread.
  void Stop();
  // True once the recording thread has ended.
  bool Done() const { return done_; }
  // Signals the event when the recording thread ends (nullptr: none); the
  // event must outlive the recorder or be removed first.
  void SignalOnFinish(TagWakeEvent* event) { onFinish_.store(event); }
  int BytesRecorded() const { return bytes_; }
  // Stops, writes the final sizes into the header and closes the file.
  // 0; -1 when some of the sound could not be written (a full disk) or the
  // device stopped while recording: the header then gives the size of what
  // the file holds, so it stays playable.
  int Close();

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void Run();

  std::unique_ptr<std::FILE, FileCloser> file_;  // written by the thread while it runs
  SoundDeviceMaker makeDevice_;
  std::unique_ptr<SoundDevice> device_;
  std::thread thread_;
  std::atomic<int> bytes_{0};
  std::atomic<bool> done_{true};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> writeFailed_{false};   // the disk took less than was recorded
  std::atomic<bool> deviceFailed_{false};  // the device stopped delivering sound
  std::atomic<TagWakeEvent*> onFinish_{nullptr};
  TagWakeEvent doneEvent_;  // signalled when the thread has ended, for Stop
};

}  // namespace vz
