#include "lines/sip/JitterBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vz::sip {

namespace {
// A relative timestamp this far ahead of the playout point is a new stream
// (or garbage), not a packet to wait for: 2 s.
constexpr uint32_t kFarAhead = 16000;
}  // namespace

void JitterBuffer::Reset() { *this = JitterBuffer(); }

void JitterBuffer::Put(uint32_t timestamp, const uint8_t* payload, size_t length, uint32_t arrival) {
  if (length == 0 || length > 8 * kFrame) return;
  if (!haveBase_) {
    base_ = timestamp;
    haveBase_ = true;
  }
  uint32_t rel = timestamp - base_;
  // Inter-arrival jitter, RFC 3550 section 6.4.1.
  auto transit = static_cast<int32_t>(arrival - timestamp);
  if (haveTransit_) jitter_ += (std::abs(static_cast<double>(transit - lastTransit_)) - jitter_) / 16;
  lastTransit_ = transit;
  haveTransit_ = true;
  if (started_ && static_cast<int32_t>(rel + length - playAt_) <= 0) {
    ++late_;  // its frame has gone out already
    return;
  }
  if (started_ && rel - playAt_ > kFarAhead) {
    Reset();  // a jump: start over with this packet
    Put(timestamp, payload, length, arrival);
    return;
  }
  if (packets_.size() >= kMaxPackets) packets_.erase(packets_.begin());
  packets_[rel].assign(payload, payload + length);
  if (!started_) {
    uint32_t first = packets_.begin()->first;
    uint32_t last = packets_.rbegin()->first + static_cast<uint32_t>(packets_.rbegin()->second.size());
    if (last - first >= static_cast<uint32_t>(delayFrames_ * kFrame)) {
      started_ = true;
      playAt_ = first;
    }
  }
}

bool JitterBuffer::Get(uint8_t* frame, uint8_t silence) {
  std::memset(frame, silence, kFrame);
  if (!started_) return false;
  bool any = false;
  uint32_t from = playAt_, to = playAt_ + kFrame;
  for (auto it = packets_.begin(); it != packets_.end();) {
    uint32_t start = it->first, end = start + static_cast<uint32_t>(it->second.size());
    if (static_cast<int32_t>(end - from) <= 0) {
      it = packets_.erase(it);  // wholly played
      continue;
    }
    if (static_cast<int32_t>(start - to) >= 0) break;
    uint32_t a = static_cast<int32_t>(start - from) > 0 ? start : from;
    uint32_t b = static_cast<int32_t>(end - to) < 0 ? end : to;
    std::memcpy(frame + (a - from), it->second.data() + (a - start), b - a);
    any = true;
    ++it;
  }
  playAt_ = to;
  emptyRun_ = any ? 0 : emptyRun_ + 1;
  Adapt();
  return true;
}

// Grows the delay when frames come up empty while packets still arrive
// late, shrinks it when the buffer stays fuller than the jitter needs.
void JitterBuffer::Adapt() {
  int wanted = std::clamp(static_cast<int>(std::ceil(3 * jitter_ / kFrame)) + 1, 1, kMaxFrames);
  uint32_t buffered = packets_.empty() ? 0
                                       : packets_.rbegin()->first + static_cast<uint32_t>(packets_.rbegin()->second.size()) - playAt_;
  if (emptyRun_ == 1 && !packets_.empty() && delayFrames_ < kMaxFrames) {
    // A gap with later packets waiting: hold the playout back one frame.
    ++delayFrames_;
    playAt_ -= kFrame;
    return;
  }
  fullRun_ = static_cast<int>(buffered / kFrame) > std::max(wanted, delayFrames_) + 1 ? fullRun_ + 1 : 0;
  if (fullRun_ >= 50) {
    playAt_ += kFrame;  // skip one frame to bring the delay down
    fullRun_ = 0;
  }
  if (wanted < delayFrames_ && fullRun_ == 0 && emptyRun_ == 0) delayFrames_ = std::max(wanted, delayFrames_ - 1);
  if (wanted > delayFrames_) delayFrames_ = wanted;
}

}  // namespace vz::sip
