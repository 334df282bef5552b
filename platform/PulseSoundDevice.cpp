// The PulseAudio backend of the sound device, over the blocking pa_simple
// API (one stream per direction, so one thread per direction).
#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/SoundDevice.h"

namespace vz {

namespace {

pa_sample_spec SpecFor(SoundFormat format) {
  pa_sample_spec spec{};
  spec.format = format == SoundFormat::ALaw ? PA_SAMPLE_ALAW : format == SoundFormat::MuLaw ? PA_SAMPLE_ULAW : PA_SAMPLE_S16LE;
  spec.rate = 8000;
  spec.channels = 1;
  return spec;
}

class PulseSoundDevice final : public SoundDevice {
 public:
  ~PulseSoundDevice() override { Close(); }

  int Open(SoundDirection direction, SoundFormat format) override {
    Close();
    pa_sample_spec spec = SpecFor(format);
    // A quarter second of buffering keeps stop and the finished report close
    // to what is heard; the server's default would be two seconds.
    uint32_t quarter = static_cast<uint32_t>(250 * SoundBytesPerMs(format));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = quarter;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = quarter;
    bool play = direction == SoundDirection::Playback;
    int error = 0;
    stream_ = pa_simple_new(nullptr, "VuZir", play ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD, nullptr,
                            play ? "play" : "record", &spec, nullptr, &attr, &error);
    return stream_ ? 0 : -(error > 0 ? error : 1);
  }

  bool Write(const void* data, size_t size) override {
    int error = 0;
    return stream_ && pa_simple_write(stream_, data, size, &error) == 0;
  }

  bool Read(void* data, size_t size) override {
    int error = 0;
    return stream_ && pa_simple_read(stream_, data, size, &error) == 0;
  }

  void Drain() override {
    int error = 0;
    if (stream_) pa_simple_drain(stream_, &error);
  }

  void Flush() override {
    int error = 0;
    if (stream_) pa_simple_flush(stream_, &error);
  }

  void Close() override {
    if (stream_) pa_simple_free(stream_);
    stream_ = nullptr;
  }

 private:
  pa_simple* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<SoundDevice> MakePulseSoundDevice() { return std::make_unique<PulseSoundDevice>(); }

bool PulseServerReachable() {
  pa_sample_spec spec = SpecFor(SoundFormat::S16LE);
  int error = 0;
  pa_simple* probe =
      pa_simple_new(nullptr, "VuZir", PA_STREAM_PLAYBACK, nullptr, "probe", &spec, nullptr, nullptr, &error);
  if (!probe) return false;
  pa_simple_free(probe);
  return true;
}

}  // namespace vz
