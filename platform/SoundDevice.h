// The PC sound device: one direction (playback or record) of 8000 Hz mono
// audio in A-law, mu-law or 16-bit little-endian linear samples.
//
// A SoundDevice object is owned by one player or recorder and used by one
// thread at a time: the owner opens it, its streaming thread writes or reads
// blocks, and the owner closes it after that thread has ended. Writes and
// reads block for about the time the audio takes to play or to record.
// The backend is chosen by MakeSoundDevice(); nothing else knows which one
// is active.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vz {

enum class SoundFormat { ALaw, MuLaw, S16LE };
enum class SoundDirection { Playback, Record };

// Bytes per millisecond of 8000 Hz mono audio in a format.
int SoundBytesPerMs(SoundFormat format);

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Opens the device; 0, or a negative backend error code.
  virtual int Open(SoundDirection direction, SoundFormat format) = 0;
  // Plays the bytes; returns once the device has taken them. False on error.
  virtual bool Write(const void* data, size_t size) = 0;
  // Fills the buffer with recorded bytes. False on error.
  virtual bool Read(void* data, size_t size) = 0;
  // Waits until everything written has been played.
  virtual void Drain() = 0;
  // Discards what was written but not yet played.
  virtual void Flush() = 0;
  virtual void Close() = 0;
};

// The backend choice from the setting SOUND_DEVICE: "pulse", "null", or
// empty for automatic (PulseAudio when a server answers, else null).
void SetSoundDeviceChoice(std::string choice);
// "pulse" or "null": the backend MakeSoundDevice() builds. The automatic
// choice tries to reach the PulseAudio server once per process.
std::string ActiveSoundDevice();
std::unique_ptr<SoundDevice> MakeSoundDevice();
// Builds the device a player or recorder uses (tests pass their own).
using SoundDeviceMaker = std::function<std::unique_ptr<SoundDevice>()>;

// The backends, for the factory and for tests.
std::unique_ptr<SoundDevice> MakePulseSoundDevice();
std::unique_ptr<SoundDevice> MakeNullSoundDevice();
// Whether a PulseAudio server accepts a connection now.
bool PulseServerReachable();
// Null devices opened for recording after this call return the bytes of
// this file (in the device format) before silence; an empty path gives
// silence only.
void SetNullRecordFeed(std::string path);

}  // namespace vz
