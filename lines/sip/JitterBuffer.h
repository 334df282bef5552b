// A small adaptive jitter buffer for one RTP audio stream of 8000 Hz G.711:
// packets go in by RTP timestamp as they arrive, 20 ms frames come out on
// the media clock. The playout delay starts at two frames and follows the
// measured inter-arrival jitter (RFC 3550), between one and ten frames; a
// packet that comes too late for its frame is dropped and counted.
// Not locked: its owner serialises access.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vz::sip {

class JitterBuffer {
 public:
  static constexpr int kFrame = 160;       // samples per 20 ms frame
  static constexpr int kMaxFrames = 10;    // the longest playout delay
  static constexpr size_t kMaxPackets = 64;

  // Stores a packet's payload (one byte per sample) received at `arrival`
  // (in samples of the local clock).
  void Put(uint32_t timestamp, const uint8_t* payload, size_t length, uint32_t arrival);
  // Fills one frame; samples that did not arrive become `silence`. Returns
  // false when nothing is being played out (the frame is silence).
  bool Get(uint8_t* frame, uint8_t silence);
  void Reset();

  int DelayFrames() const { return delayFrames_; }
  uint32_t Jitter() const { return static_cast<uint32_t>(jitter_); }  // samples
  long Late() const { return late_; }

 private:
  void Adapt();
  std::map<uint32_t, std::vector<uint8_t>> packets_;  // by timestamp relative to base_
  bool started_ = false, haveBase_ = false;
  uint32_t base_ = 0;         // timestamp of the first packet
  uint32_t playAt_ = 0;       // relative timestamp of the next frame out
  int delayFrames_ = 2;
  double jitter_ = 0;
  bool haveTransit_ = false;
  int32_t lastTransit_ = 0;
  long late_ = 0;
  int emptyRun_ = 0, fullRun_ = 0;
};

}  // namespace vz::sip
