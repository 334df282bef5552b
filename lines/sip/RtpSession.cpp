#include "lines/sip/RtpSession.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "media/G711.h"

namespace vz::sip {

namespace {

constexpr uint8_t kALawSilence = 0xD5;
constexpr int kEventFrames = 5;      // a digit's event lasts 100 ms
constexpr int kPauseFrames = 3;      // then 60 ms before the next one
constexpr long kReportTicks = 250;   // RTCP every 5 s of 20 ms frames
constexpr uint8_t kEventVolume = 10; // -10 dBm0

uint32_t Random32() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  return gen();
}

// The local clock in RTP units (8000 per second), for jitter measurement.
uint32_t NowSamples() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 8000 + t.tv_nsec / 125000);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v & 0xFFFF);
}
uint32_t Get16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) { return Get16(p) << 16 | Get16(p + 2); }

// RFC 4733 event codes: 0-9, *, #, A-D.
int EventCode(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit == '*') return 10;
  if (digit == '#') return 11;
  if (digit >= 'A' && digit <= 'D') return 12 + digit - 'A';
  return -1;
}
char DigitOfEvent(int code) { return "0123456789*#ABCD"[code]; }

}  // namespace

int RtpSession::Open(const std::string& address, int portMin, int portMax) {
  std::lock_guard g(lock_);
  if (rtp_ >= 0) return port_;
  int span = portMin > 0 ? (portMax - portMin) / 2 : 0;
  uint32_t start = Random32();
  for (int attempt = 0; attempt < 64; ++attempt) {
    int port = portMin > 0 ? (portMin + 1) / 2 * 2 + static_cast<int>((start + attempt) % static_cast<uint32_t>(span)) * 2 : 0;
    if (port + 1 > 65535) continue;
    int rtp = BoundUdpSocket(address, port, true);
    if (rtp < 0) continue;
    port = LocalPort(rtp);
    int rtcp = port > 0 && port % 2 == 0 ? BoundUdpSocket(address, port + 1, true) : -1;
    if (rtcp < 0) {
      close(rtp);
      continue;
    }
    rtp_ = rtp;
    rtcp_ = rtcp;
    port_ = port;
    address_ = address;
    ssrc_ = Random32();
    seq_ = static_cast<uint16_t>(Random32());
    timestamp_ = Random32();
    return port_;
  }
  return -1;
}

void RtpSession::Close() {
  std::lock_guard g(lock_);
  if (rtp_ >= 0) close(rtp_);
  if (rtcp_ >= 0) close(rtcp_);
  rtp_ = rtcp_ = -1;
  port_ = 0;
  peer_ = RtpPeer{};
  sending_ = latched_ = haveSource_ = haveEvent_ = false;
  digitsOut_.clear();
  eventFrames_ = -1;
  jitter_.Reset();
  stats_ = RtpStats{};
}

bool RtpSession::IsOpen() {
  std::lock_guard g(lock_);
  return rtp_ >= 0;
}

int RtpSession::Port() {
  std::lock_guard g(lock_);
  return port_;
}

bool RtpSession::SetPeer(const RtpPeer& peer) {
  std::lock_guard g(lock_);
  SocketAddress to, toControl;
  int family = FamilyOf(address_);
  if (!Reaches(address_, peer.address) || !MakeSocketAddress(family, peer.address, peer.port, &to) ||
      !MakeSocketAddress(family, peer.address, peer.port + 1, &toControl)) {
    return false;
  }
  if (!to.SameHost(to_)) latched_ = false;  // a new source to learn
  to_ = to;
  toControl_ = toControl;
  peer_ = peer;
  return true;
}

void RtpSession::SetSending(bool on) {
  std::lock_guard g(lock_);
  sending_ = on;
}

bool RtpSession::QueueDigits(const std::string& digits) {
  std::lock_guard g(lock_);
  if (rtp_ < 0 || peer_.eventType < 0) return false;
  for (char d : digits) {
    if (EventCode(d) >= 0) digitsOut_ += d;
  }
  return true;
}

bool RtpSession::SendingDigits() {
  std::lock_guard g(lock_);
  return !digitsOut_.empty();
}

RtpStats RtpSession::Stats() {
  std::lock_guard g(lock_);
  RtpStats s = stats_;
  s.late = jitter_.Late();
  return s;
}

void RtpSession::Exchange(const uint8_t* out, uint8_t* in, std::string* digits) {
  std::lock_guard g(lock_);
  if (rtp_ < 0) {
    std::memset(in, kALawSilence, JitterBuffer::kFrame);
    return;
  }
  ++ticks_;
  Receive(digits);
  jitter_.Get(in, kALawSilence);
  bool peerKnown = peer_.port > 0;
  if (sending_ && peer_.send && peerKnown && !SendEvent()) SendAudio(out);
  timestamp_ += JitterBuffer::kFrame;
  DrainControl();
  if (peerKnown && ticks_ % kReportTicks == 0) SendReport();
}

// ---------------------------------------------------------------- receiving

void RtpSession::Receive(std::string* digits) {
  uint8_t buffer[kMaxPacket + 1];
  // Enough for a burst after a stall, bounded so one flooded channel
  // cannot hold the media clock.
  for (int i = 0; i < 32; ++i) {
    SocketAddress from;
    from.length = sizeof from.storage;
    ssize_t n = recvfrom(rtp_, buffer, sizeof buffer, MSG_TRUNC, from.get(), &from.length);
    if (n < 0) return;
    if (static_cast<size_t>(n) > kMaxPacket) {
      ++stats_.dropped;  // oversized: cut off by the read, never parsed
      continue;
    }
    Accept(buffer, static_cast<size_t>(n), from, digits);
  }
}

// Takes one datagram: only RTP version 2 from the peer's address (the
// first port it used is latched), audio in a G.711 type or an event.
void RtpSession::Accept(const uint8_t* p, size_t n, const SocketAddress& from, std::string* digits) {
  bool fromPeer = peer_.port > 0 && from.SameHost(to_) && (!latched_ || from.Port() == latchedPort_);
  if (n < 12 || p[0] >> 6 != 2 || !fromPeer) {
    ++stats_.dropped;
    return;
  }
  size_t header = 12 + 4 * static_cast<size_t>(p[0] & 0x0F);
  if ((p[0] & 0x10) && header + 4 <= n) header += 4 + 4 * Get16(p + header + 2);
  if (p[0] & 0x20) n -= std::min<size_t>(n, p[n - 1]);
  if (header > n) {
    ++stats_.dropped;
    return;
  }
  latched_ = true;
  latchedPort_ = from.Port();
  int type = p[1] & 0x7F;
  uint16_t seq = static_cast<uint16_t>(Get16(p + 2));
  uint32_t timestamp = Get32(p + 4), ssrc = Get32(p + 8);
  if (!haveSource_ || ssrc != sourceSsrc_) {
    jitter_.Reset();
    haveSource_ = true;
    sourceSsrc_ = ssrc;
    baseSeq_ = maxSeq_ = seq;
    cycles_ = 0;
    sourcePackets_ = 0;
    haveEvent_ = false;
  }
  if (static_cast<int16_t>(seq - maxSeq_) > 0) {
    if (seq < maxSeq_) cycles_ += 65536;
    maxSeq_ = seq;
  }
  ++sourcePackets_;
  ++stats_.received;
  const uint8_t* payload = p + header;
  size_t length = n - header;
  if (type == 8 || type == 0) {
    uint8_t alaw[8 * JitterBuffer::kFrame];
    if (length > sizeof alaw) return;
    for (size_t i = 0; i < length; ++i) alaw[i] = type == 8 ? payload[i] : EncodeALaw(DecodeMuLaw(payload[i]));
    jitter_.Put(timestamp, alaw, length, NowSamples());
  } else if (type == peer_.eventType && length >= 4 && payload[0] <= 15) {
    // The packets of one event share its timestamp: the first one counts.
    if (haveEvent_ && timestamp == lastEventTs_) return;
    haveEvent_ = true;
    lastEventTs_ = timestamp;
    ++stats_.events;
    *digits += DigitOfEvent(payload[0]);
  }
}

void RtpSession::DrainControl() {
  uint8_t buffer[kMaxPacket];
  for (int i = 0; i < 8 && recv(rtcp_, buffer, sizeof buffer, 0) >= 0; ++i) {
  }
}

// ---------------------------------------------------------------- sending

void RtpSession::SendPacket(int type, bool marker, uint32_t timestamp, const uint8_t* payload, size_t n) {
  uint8_t packet[12 + 2 * JitterBuffer::kFrame];
  if (n > sizeof packet - 12) return;
  packet[0] = 0x80;
  packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (type & 0x7F));
  Put16(packet + 2, seq_++);
  Put32(packet + 4, timestamp);
  Put32(packet + 8, ssrc_);
  std::memcpy(packet + 12, payload, n);
  if (sendto(rtp_, packet, 12 + n, 0, to_.get(), to_.length) > 0) {
    ++stats_.sent;
    octets_ += static_cast<uint32_t>(n);
  }
}

// The line's frame is A-law already; only a mu-law peer needs it converted.
// The format is decided once per frame, not per sample: GCC 12 misread the
// per-sample choice once vectorised as a write past the frame's buffer.
void RtpSession::SendAudio(const uint8_t* out) {
  bool first = stats_.sent == 0;
  if (peer_.audioType != 0) {
    SendPacket(peer_.audioType, first, timestamp_, out, JitterBuffer::kFrame);
    return;
  }
  std::array<uint8_t, JitterBuffer::kFrame> muLaw;
  std::transform(out, out + muLaw.size(), muLaw.begin(), [](uint8_t a) { return EncodeMuLaw(DecodeALaw(a)); });
  SendPacket(0, first, timestamp_, muLaw.data(), muLaw.size());
}

// One frame of the digit being sent: 100 ms of event packets, the end
// packet three times (RFC 4733 2.5.1.4), then a pause carrying audio.
// Returns true when this frame went out as an event.
bool RtpSession::SendEvent() {
  if (eventFrames_ < 0) {
    if (digitsOut_.empty() || peer_.eventType < 0) return false;
    eventStart_ = timestamp_;
    eventFrames_ = 0;
  }
  int frame = eventFrames_++;
  auto code = static_cast<uint8_t>(EventCode(digitsOut_[0]));
  if (frame <= kEventFrames) {
    bool end = frame == kEventFrames;
    uint32_t duration = static_cast<uint32_t>(std::min(frame + 1, kEventFrames) * JitterBuffer::kFrame);
    uint8_t payload[4] = {code, static_cast<uint8_t>((end ? 0x80 : 0) | kEventVolume), 0, 0};
    Put16(payload + 2, duration);
    for (int copies = end ? 3 : 1; copies > 0; --copies) SendPacket(peer_.eventType, frame == 0, eventStart_, payload, 4);
    return true;
  }
  if (frame < kEventFrames + kPauseFrames) return false;
  digitsOut_.erase(0, 1);
  eventFrames_ = -1;
  return false;
}

// A sender report with one reception block and our CNAME.
void RtpSession::SendReport() {
  uint8_t p[28 + 24 + 8 + 64] = {};
  size_t n = 28;
  int blocks = haveSource_ ? 1 : 0;
  p[0] = static_cast<uint8_t>(0x80 | blocks);
  p[1] = 200;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  Put32(p + 4, ssrc_);
  Put32(p + 8, static_cast<uint32_t>(now.tv_sec + 2208988800UL));  // NTP era from 1900
  Put32(p + 12, static_cast<uint32_t>((static_cast<uint64_t>(now.tv_nsec) << 32) / 1000000000ULL));
  Put32(p + 16, timestamp_);
  Put32(p + 20, static_cast<uint32_t>(stats_.sent));
  Put32(p + 24, octets_);
  if (blocks) {
    Put32(p + n, sourceSsrc_);
    long expected = static_cast<long>(cycles_ + maxSeq_) - baseSeq_ + 1;
    long lost = std::clamp(expected - sourcePackets_, 0L, 0x7FFFFFL);
    Put32(p + n + 4, static_cast<uint32_t>(lost));
    Put32(p + n + 8, cycles_ + maxSeq_);
    Put32(p + n + 12, jitter_.Jitter());
    n += 24;
  }
  Put16(p + 2, static_cast<uint32_t>(n / 4 - 1));
  // SDES with a CNAME, padded to a whole word.
  std::string cname = "vuzir@" + peer_.address.substr(0, 40);
  size_t sdes = n;
  p[n] = 0x81;
  p[n + 1] = 202;
  Put32(p + n + 4, ssrc_);
  p[n + 8] = 1;
  p[n + 9] = static_cast<uint8_t>(cname.size());
  std::memcpy(p + n + 10, cname.data(), cname.size());
  n += 10 + cname.size() + 1;
  n = (n + 3) / 4 * 4;
  Put16(p + sdes + 2, static_cast<uint32_t>((n - sdes) / 4 - 1));
  sendto(rtcp_, p, n, 0, toControl_.get(), toControl_.length);
}

}  // namespace vz::sip
