// The translation between SIP and the card channel's ISUP view, the way
// SIP-I gateways do it (RFC 3398 for causes, RFC 5806 Diversion and
// RFC 7044 History-Info for redirections), and the audio part of SDP.
// Pure functions; any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vz::sip {

// Q.850 cause of a SIP failure response (400-699).
int CauseFromStatus(int status);
// SIP response (status and phrase) that refuses an incoming call released with a Q.850 cause.
struct Status {
  int code;
  const char* phrase;
};
Status StatusFromCause(int cause);
// The cause of a "Reason: Q.850;cause=N" header value, -1 when it has none.
int CauseFromReason(std::string_view reason);

// The number in the user part of a SIP or tel address ("<sip:8001@host>;tag=1",
// "tel:+8001"): its decimal digits, at most 29 as the IAM holds; empty when none.
std::string NumberOfAddress(std::string_view address);

// The numbers of an incoming INVITE as the IAM carries them.
struct IncomingNumbers {
  std::string called, calling, originalCalled;
  int redirectReason = 0;  // ISUP redirecting reason (0 unknown/none, 1 busy, 2 no reply, 3 unconditional, ...)
};
struct InviteHeaders {
  std::string requestUri, from, assertedIdentity, diversion, historyInfo;
};
IncomingNumbers NumbersFromInvite(const InviteHeaders& h);

// The audio stream an SDP body describes.
struct AudioMedia {
  std::string address;  // the connection address
  int port = 0;
  std::vector<int> audioTypes;  // G.711 payload types offered, in order: 8 A-law, 0 mu-law
  int eventType = -1;           // payload type of telephone-event, -1 when absent
  bool sending = true;          // the peer sends audio (sendrecv or sendonly)
  bool receiving = true;        // the peer wants our audio (not sendonly/inactive, no 0.0.0.0 or ::)
};
// Reads the first audio stream of an SDP body that is not turned off
// (port 0); false when there is none, it has no connection address, or
// the body is refused (see ReadSdpBody).
bool ParseAudioMedia(std::string_view sdp, AudioMedia* out);
// Our SDP: A-law, mu-law and telephone-event 101 on the given RTP port.
std::string LocalSdp(const std::string& address, int port, unsigned long version);

// Offer/answer (RFC 3264) for the call's one audio stream, done here on
// our own parse of the peer's SDP rather than in the SIP stack.
struct LocalMedia {
  std::string address;  // IPv4 or IPv6: the o= and c= lines name its family
  int port = 0;
  unsigned long sessionId = 0, version = 0;  // the o= line: fixed per call, one more per new body
  int audioType = -1;             // -1: offer A-law and mu-law; else answer with this type only
  int eventType = 101;            // telephone-event type, -1 none
  const char* direction = "sendrecv";
};
std::string BuildSdp(const LocalMedia& m);
// The type we send in for a parsed offer or answer: the first G.711 type
// it lists (the peer's preference), -1 when there is none.
int ChooseAudioType(const AudioMedia& media);
// Our answer to an offer: its first G.711 type, its telephone-event type
// and the mirrored direction (a peer that only sends hears nothing from us).
// Empty when the offer has no G.711 type: the call is refused with 488.
std::string AnswerSdp(const AudioMedia& offer, const LocalMedia& local);

}  // namespace vz::sip
