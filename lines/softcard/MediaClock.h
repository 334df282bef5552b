// The soft card's media clock: one thread that calls the card's frame
// handler every 20 ms for all channels at once (never a thread per
// channel). Frames are paced against absolute time, so a slow pass is made
// up by the next ones; after a stall of more than 200 ms the clock starts
// afresh instead of racing.
//
// Extending: a conference mixer or a network transport (RTP for a SIP
// trunk) adds its own per-frame work as one more handler of the same
// clock, so every channel's audio moves in step.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Thread.h"

namespace vz::softcard {

class MediaClock {
 public:
  using Handler = std::function<void()>;
  ~MediaClock() { Stop(); }
  // Handlers run in the order added, on the clock's thread; add them before Start.
  void Add(Handler h) { handlers_.push_back(std::move(h)); }
  bool Start();
  void Stop();
  // Frames run since the start (for tests and the benchmark).
  long Frames() const { return frames_.load(); }

 private:
  void Run();
  std::vector<Handler> handlers_;
  TagThread thread_;
  std::atomic<bool> running_{false};
  std::atomic<long> frames_{0};
};

}  // namespace vz::softcard
