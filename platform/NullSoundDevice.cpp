// The null backend of the sound device: plays nothing but takes as long as
// the audio lasts, and records silence or the bytes of a feed file.
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/SoundDevice.h"

namespace vz {

namespace {

std::mutex g_feedLock;
std::string g_feedPath;  // guarded by g_feedLock

using Clock = std::chrono::steady_clock;

class NullSoundDevice final : public SoundDevice {
 public:
  int Open(SoundDirection direction, SoundFormat format) override {
    bytesPerMs_ = SoundBytesPerMs(format);
    silence_ = format == SoundFormat::ALaw ? 0xD5 : format == SoundFormat::MuLaw ? 0xFF : 0x00;
    start_ = Clock::now();
    streamed_ = 0;
    feed_.close();
    if (direction == SoundDirection::Record) {
      std::lock_guard lock(g_feedLock);
      if (!g_feedPath.empty()) feed_.open(g_feedPath, std::ios::binary);
    }
    return 0;
  }

  bool Write(const void*, size_t size) override {
    Pace(size);
    return true;
  }

  bool Read(void* data, size_t size) override {
    auto* bytes = static_cast<char*>(data);
    size_t got = 0;
    if (feed_.is_open()) {
      feed_.read(bytes, static_cast<std::streamsize>(size));
      got = static_cast<size_t>(feed_.gcount());
    }
    std::memset(bytes + got, silence_, size - got);
    Pace(size);
    return true;
  }

  void Drain() override { std::this_thread::sleep_until(Due()); }

  void Flush() override {
    // Nothing is queued: a flush only forgets the time still owed.
    start_ = Clock::now();
    streamed_ = 0;
  }

  void Close() override { feed_.close(); }

 private:
  // The moment all bytes streamed so far have been played or recorded.
  Clock::time_point Due() const {
    return start_ + std::chrono::microseconds(static_cast<int64_t>(streamed_) * 1000 / bytesPerMs_);
  }

  void Pace(size_t size) {
    streamed_ += size;
    std::this_thread::sleep_until(Due());
  }

  int bytesPerMs_ = 8;
  int silence_ = 0xD5;
  Clock::time_point start_{};
  uint64_t streamed_ = 0;
  std::ifstream feed_;
};

}  // namespace

std::unique_ptr<SoundDevice> MakeNullSoundDevice() { return std::make_unique<NullSoundDevice>(); }

void SetNullRecordFeed(std::string path) {
  std::lock_guard lock(g_feedLock);
  g_feedPath = std::move(path);
}

}  // namespace vz
