// The call object's PC player: TagWavePlay behind the TagPcPlayer interface.
#include "engine/TagNvCall.h"
#include "media/MediaBuiltins.h"
#include "media/TagWavePlay.h"

namespace vz {

namespace {

class TagWavePcPlayer final : public TagPcPlayer {
 public:
  bool Open(const std::string& file, int volume, int64_t position) override {
    file_ = file;
    volume_ = volume;
    position_ = position;
    return play_.Open(file, volume, static_cast<long>(position)) == 0;
  }
  // The play already runs from Open; a loop request on a play that has
  // already ended (a very short file) starts it again looping.
  void Start(bool loop) override {
    play_.SetLoop(loop);
    if (loop && play_.Finished()) play_.Open(file_, volume_, static_cast<long>(position_), true);
  }
  void Stop() override { play_.Stop(); }
  bool IsFinished() override { return play_.Finished(); }
  void SignalOnFinish(TagWakeEvent* event) override { play_.SignalOnFinish(event); }

 private:
  TagWavePlay play_;
  std::string file_;
  int volume_ = 100;
  int64_t position_ = 0;
};

std::unique_ptr<TagPcPlayer> MakeWavePcPlayer() { return std::make_unique<TagWavePcPlayer>(); }

}  // namespace

void InstallPcPlayer() { SetPcPlayerFactory(MakeWavePcPlayer); }

}  // namespace vz
