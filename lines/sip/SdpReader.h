// A strict reader of SDP bodies (RFC 8866) for what a SIP trunk uses: the
// connection lines, the media descriptions, their rtpmap attributes and
// the direction attributes. Other lines and attributes are only checked for
// their `<type>=<value>` form and skipped. Bodies that break the grammar of
// the lines we use, or the limits below, are refused as a whole.
// Pure functions; any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::sip {

// Limits far above any offer a phone, PBX or carrier sends; a body beyond
// them is refused rather than read in part.
inline constexpr size_t kMaxSdpBody = 16384;  // bytes
inline constexpr size_t kMaxSdpLines = 512;
inline constexpr size_t kMaxSdpMedia = 16;     // m= sections
inline constexpr size_t kMaxSdpFormats = 128;  // per m= line: one per RTP payload type

enum class SdpDirection { kSendRecv, kSendOnly, kRecvOnly, kInactive };

// A c= line: "IN IP4 224.2.1.1/127/3" is address "224.2.1.1", ttl 127, count 3.
struct SdpConnection {
  bool ip6 = false;
  std::string address;  // an IPv4 or IPv6 literal, never empty
  int ttl = -1;         // IPv4 multicast time-to-live, -1 when absent
  int count = 1;        // number of consecutive multicast addresses
};

// "a=rtpmap:96 telephone-event/8000" or "a=rtpmap:97 L16/16000/2".
struct SdpRtpMap {
  int payloadType = 0;
  std::string encoding;
  unsigned clockRate = 0;
  int channels = 1;
};

// One m= section with the lines that follow it.
struct SdpMedia {
  std::string type;  // "audio", "video", ...
  int port = 0;      // 0: a rejected or disabled stream
  int portCount = 1;
  std::string proto;              // "RTP/AVP", "UDP/TLS/RTP/SAVPF", "udp", ...
  bool rtp = false;               // proto carries RTP: formats are payload types
  std::vector<int> payloadTypes;  // the format list of an RTP stream, in the peer's order
  std::optional<SdpConnection> connection;
  std::vector<SdpRtpMap> rtpMaps;
  std::optional<SdpDirection> direction;

  // The first rtpmap for a payload type, nullptr when there is none.
  const SdpRtpMap* RtpMapOf(int payloadType) const;
};

struct SdpSession {
  std::optional<SdpConnection> connection;
  std::optional<SdpDirection> direction;
  std::vector<SdpMedia> media;

  // Where a stream's media goes: its own c= line, else the session's;
  // nullptr when neither has one.
  const SdpConnection* ConnectionOf(const SdpMedia& m) const;
  // A stream's direction: its own attribute, else the session's, else sendrecv.
  SdpDirection DirectionOf(const SdpMedia& m) const;
};

// Reads an SDP body whose lines end at CRLF, LF or a bare CR. Empty when
// the body does not start with "v=0", holds control bytes, breaks the
// grammar of a c=, m= or a=rtpmap line, or exceeds a limit above.
std::optional<SdpSession> ReadSdpBody(std::string_view body);

}  // namespace vz::sip
