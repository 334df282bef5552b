#include "platform/SoundDevice.h"

#include <mutex>

namespace vz {

namespace {

std::mutex g_choiceLock;
std::string g_choice;      // guarded by g_choiceLock
std::string g_autoChoice;  // guarded by g_choiceLock; decided on first use

}  // namespace

int SoundBytesPerMs(SoundFormat format) {
  // 8000 samples per second: one byte each for G.711, two for linear.
  return format == SoundFormat::S16LE ? 16 : 8;
}

void SetSoundDeviceChoice(std::string choice) {
  std::lock_guard lock(g_choiceLock);
  g_choice = std::move(choice);
}

std::string ActiveSoundDevice() {
  std::lock_guard lock(g_choiceLock);
  if (g_choice == "pulse" || g_choice == "null") return g_choice;
  if (g_autoChoice.empty()) g_autoChoice = PulseServerReachable() ? "pulse" : "null";
  return g_autoChoice;
}

std::unique_ptr<SoundDevice> MakeSoundDevice() {
  return ActiveSoundDevice() == "pulse" ? MakePulseSoundDevice() : MakeNullSoundDevice();
}

}  // namespace vz
