// One call's RTP and RTCP (RFC 3550) over UDP: G.711 A-law (PT 8) or
// mu-law (PT 0) audio in 20 ms packets and RFC 4733 telephone-events.
//
// Why not oRTP: the soft card moves every channel's audio on one media
// clock thread, 20 ms at a time, with non-blocking sockets; the SIP thread
// changes a session's peer (re-INVITE, hold) while that thread runs it.
// oRTP's sessions expect their own scheduler or blocking calls per session
// and are not safe to reconfigure from a second thread, so each call here
// is a small session of our own under one lock.
//
// Threads: the media clock thread calls Exchange; the SIP thread opens,
// points and closes the session; a line thread queues digits. All under
// the session's lock, which is never held while calling out.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "lines/sip/IpAddress.h"
#include "lines/sip/JitterBuffer.h"

namespace vz::sip {

struct RtpPeer {
  std::string address;
  int port = 0;
  int audioType = 8;    // what we send: 8 A-law, 0 mu-law
  int eventType = -1;   // the peer's telephone-event type, -1 none
  bool send = true;     // false while the peer holds the call
};

struct RtpStats {
  long sent = 0, received = 0, dropped = 0, late = 0, events = 0;
};

class RtpSession {
 public:
  static constexpr size_t kMaxPacket = 1500;  // larger datagrams are dropped

  RtpSession() = default;
  ~RtpSession() { Close(); }
  RtpSession(const RtpSession&) = delete;
  RtpSession& operator=(const RtpSession&) = delete;

  // Binds an even RTP port and the RTCP port above it in [portMin, portMax]
  // on the address (IPv4 or IPv6; "::" takes both families); port 0 for
  // portMin lets the system choose. Returns the RTP port, -1 when none is free.
  int Open(const std::string& address, int portMin, int portMax);
  void Close();
  bool IsOpen();
  int Port();
  // Where to send, and in which format; the peer's address also decides
  // which packets are accepted. False, and nothing changed, when the
  // address is not one the session's sockets can reach (see Reaches).
  bool SetPeer(const RtpPeer& peer);
  // Starts or stops sending (early media, answer, hold).
  void SetSending(bool on);
  // Queues digits to go out as telephone-events; false when the peer takes none.
  bool QueueDigits(const std::string& digits);
  bool SendingDigits();
  // One 20 ms step: reads what arrived (audio into the jitter buffer, events
  // appended to *digits), fills `in` with a frame of A-law, sends `out`
  // (A-law) unless an event is going out, and RTCP every 5 s.
  void Exchange(const uint8_t* out, uint8_t* in, std::string* digits);
  RtpStats Stats();

 private:
  void Receive(std::string* digits);
  void Accept(const uint8_t* p, size_t n, const SocketAddress& from, std::string* digits);
  void SendAudio(const uint8_t* out);
  bool SendEvent();
  void SendPacket(int type, bool marker, uint32_t timestamp, const uint8_t* payload, size_t n);
  void SendReport();
  void DrainControl();

  std::mutex lock_;
  int rtp_ = -1, rtcp_ = -1, port_ = 0;
  std::string address_;  // the sockets' own address, which decides the peers they reach
  RtpPeer peer_;
  SocketAddress to_, toControl_;
  bool sending_ = false;
  // what we send
  uint32_t ssrc_ = 0, timestamp_ = 0, octets_ = 0;
  uint16_t seq_ = 0;
  long ticks_ = 0;
  std::string digitsOut_;
  int eventFrames_ = -1;  // frames into the current event, -1 none; past its end it counts the pause
  uint32_t eventStart_ = 0;
  // what we receive
  bool latched_ = false;
  int latchedPort_ = 0;
  bool haveSource_ = false;
  uint32_t sourceSsrc_ = 0;
  uint16_t baseSeq_ = 0, maxSeq_ = 0;
  uint32_t cycles_ = 0;      // sequence wraps, times 65536
  long sourcePackets_ = 0;   // received from the current source
  uint32_t lastEventTs_ = 0;
  bool haveEvent_ = false;
  JitterBuffer jitter_;
  RtpStats stats_;
};

}  // namespace vz::sip
