/*
 * Turns SIP status codes, header values and SDP bodies into the causes, digits and audio settings
 * of an ISUP-style channel, and back. Causes go through one fixed table per direction. Header
 * values are cut into entries by Entries, and Param and NumberOfAddress pull the fields out of
 * them for NumbersFromInvite. A peer's SDP is parsed by ReadSdpBody and reduced to one stream by
 * ParseAudioMedia; AnswerSdp then settles type and direction on that result, and BuildSdp writes
 * the text. Input without a usable value comes back as -1, 0, an empty text or false.
 */
#include "lines/sip/SipMapping.h"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <optional>

#include "lines/card/Isup.h"
#include "lines/sip/IpAddress.h"
#include "lines/sip/SdpReader.h"

namespace vz::sip {

// ---------------------------------------------------------------- causes

int CauseFromStatus(int status) {
  switch (status) {
    case 400: return 41;
    case 401: case 402: case 403: case 407: case 603: return 21;
    case 404: case 485: case 604: return 1;
    case 405: return 63;
    case 406: case 415: case 501: return 79;
    case 408: case 504: return 102;
    case 410: return 22;
    case 480: return 18;
    case 481: case 500: case 503: return 41;
    case 482: case 483: return 25;
    case 484: return 28;
    case 486: case 600: return 17;
    case 487: return 16;  // our own CANCEL ended the attempt
    case 502: return 38;
    case 606: return 58;
    default: return 127;
  }
}

// Not the inverse of CauseFromStatus: 480 becomes cause 18 there, and 18 becomes 408 here. A cause
// that crosses both tables may therefore come out as another status.
Status StatusFromCause(int cause) {
  switch (cause) {
    case 1: case 2: case 3: case 26: return {404, "Not Found"};
    case 17: return {486, "Busy Here"};
    case 18: return {408, "Request Timeout"};
    case 19: case 20: case 31: return {480, "Temporarily Unavailable"};
    case 21: case 55: case 57: case 87: return {403, "Forbidden"};
    case 22: case 23: return {410, "Gone"};
    case 27: return {502, "Bad Gateway"};
    case 28: return {484, "Address Incomplete"};
    case 29: case 69: case 79: return {501, "Not Implemented"};
    case 34: case 38: case 41: case 42: case 47: case 58: case 88: return {503, "Service Unavailable"};
    case 65: case 70: return {488, "Not Acceptable Here"};
    case 102: return {504, "Server Time-out"};
    default: break;
  }
  // Unlisted causes by their class: normal events, resources, services.
  if (cause >= 0 && cause < 32) return {480, "Temporarily Unavailable"};
  // A negative cause fails the range test above and lands here too, so -1 gives 503, as 50 does;
  // 127 gives 500.
  if (cause < 64) return {503, "Service Unavailable"};
  return {500, "Server Internal Error"};
}

namespace {

// Reads leading decimal digits and ignores what follows, so "16 x" gives 16. Empty text, a
// negative number or one too large for an int gives -1.
int Number(std::string_view s) {
  int v = -1;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && v >= 0 ? v : -1;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The value of a ";name=value" parameter (name without case), "" when absent.
std::string Param(std::string_view text, std::string_view name) {
  for (size_t at = text.find(';'); at != std::string_view::npos; at = text.find(';', at + 1)) {
    std::string_view rest = text.substr(at + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // The prefix test must come first: it ensures rest is at least as long as name, without which
    // substr could throw. Requiring "=" right after the name keeps "cause" from matching
    // "causes=1".
    if (!StartsWithNoCase(rest, name) || rest.substr(name.size(), 1) != "=") continue;
    rest.remove_prefix(name.size() + 1);
    std::string_view value = rest.substr(0, rest.find_first_of(";,>& "));
    // For "user-busy" in quotes the closing quote is at index 10, so 9 characters are taken.
    // Without a closing quote the count is huge and substr stops at the end of the text.
    if (!value.empty() && value.front() == '"') value = value.substr(1, value.find('"', 1) - 1);
    return std::string(value);
  }
  return {};
}

// Splits a header value at the commas between its entries (not inside <> or quotes).
std::vector<std::string_view> Entries(std::string_view value) {
  // The results are views into the caller's text, which must outlive them. They keep the blanks
  // that follow a comma.
  std::vector<std::string_view> out;
  size_t start = 0;
  bool quoted = false;
  int angle = 0;
  for (size_t i = 0; i <= value.size(); ++i) {
    // A comma is imagined after the last character so that the final entry is stored by the same
    // branch as the others. Empty entries, as in "a,,b", are dropped.
    char c = i < value.size() ? value[i] : ',';
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>' && angle > 0) --angle;
    if (c == ',' && !quoted && angle == 0) {
      if (i > start) out.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// RFC 5806 reasons as ISUP redirecting reasons.
int ReasonOfDiversion(std::string_view reason) {
  if (reason == "user-busy") return 1;
  if (reason == "no-answer") return 2;
  if (reason == "unconditional") return 3;
  if (reason == "deflection") return 4;
  if (reason == "unavailable" || reason == "out-of-service") return 6;
  return 0;
}

// RFC 7044 redirection causes (the SIP status in the entry's Reason) as ISUP reasons.
int ReasonOfHistoryCause(int status) {
  switch (status) {
    case 486: case 600: return 1;
    case 408: return 2;
    case 302: return 3;
    case 487: return 4;
    case 480: case 503: return 6;
    default: return 0;
  }
}

// Original called number and reason from History-Info: the first entry is
// the number first called; the reason is the cause of the entry after it.
void FromHistoryInfo(std::string_view value, IncomingNumbers* n) {
  std::vector<std::string_view> entries = Entries(value);
  // A single entry means the call was not redirected, so the original number stays empty and the
  // reason 0.
  if (entries.size() < 2) return;
  n->originalCalled = NumberOfAddress(entries[0]);
  // The Reason rides in the URI's headers, escaped: "?Reason=SIP%3Bcause%3D302".
  std::string next(entries[1]);
  // Lowercasing the copy lets one search match "%3D" and "%3d" alike; the views themselves cannot
  // be changed.
  for (char& c : next) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t cause = next.find("cause%3d");
  // 8 is the length of "cause%3d", and a SIP status has three digits: "cause%3d302" yields 302,
  // which becomes reason 3 (unconditional).
  if (cause != std::string::npos) n->redirectReason = ReasonOfHistoryCause(Number(std::string_view(next).substr(cause + 8, 3)));
}

}  // namespace

int CauseFromReason(std::string_view reason) {
  for (std::string_view entry : Entries(reason)) {
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    if (!StartsWithNoCase(entry, "Q.850")) continue;
    int cause = Number(Param(entry, "cause"));
    if (cause >= 0 && cause <= 127) return cause;
  }
  return -1;
}

// ---------------------------------------------------------------- numbers

std::string NumberOfAddress(std::string_view address) {
  // Taking only the part in angle brackets keeps a display name, which may hold digits or a colon,
  // out of the number. Without a closing bracket the rest of the text is used.
  size_t open = address.find('<');
  if (open != std::string_view::npos) {
    size_t close = address.find('>', open);
    address = address.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  }
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  size_t colon = address.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view scheme = address.substr(0, colon);
  std::string_view rest = address.substr(colon + 1);
  if (StartsWithNoCase(scheme, "sip") || StartsWithNoCase(scheme, "sips")) {
    size_t at = rest.find('@');
    // Without a user part there is only a host, and the digits of an IP address must not pass for
    // a number.
    if (at == std::string_view::npos) return {};
    rest = rest.substr(0, at);
  } else if (!StartsWithNoCase(scheme, "tel")) {
    return {};
  }
  // Cuts off a password or parameters before digits are collected, so "8001;phone-context=+49"
  // gives 8001 and not 800149.
  rest = rest.substr(0, rest.find_first_of(";:?"));
  // The IAM carries decimal digits, at most 29 of them.
  std::string out;
  for (char c : rest) {
    if (std::isdigit(static_cast<unsigned char>(c)) && out.size() < isup::kMaxDigits) out += c;
  }
  return out;
}

IncomingNumbers NumbersFromInvite(const InviteHeaders& h) {
  IncomingNumbers n;
  n.called = NumberOfAddress(h.requestUri);
  n.calling = NumberOfAddress(h.assertedIdentity);
  // The asserted identity takes precedence; From counts only when that header is absent or yields
  // no digits.
  if (n.calling.empty()) n.calling = NumberOfAddress(h.from);
  if (!h.diversion.empty()) {
    // The last Diversion entry names the number first called (RFC 5806 adds new ones in front).
    std::vector<std::string_view> entries = Entries(h.diversion);
    if (!entries.empty()) {
      n.originalCalled = NumberOfAddress(entries.back());
      n.redirectReason = ReasonOfDiversion(Param(entries.back(), "reason"));
    }
  } else if (!h.historyInfo.empty()) {
    FromHistoryInfo(h.historyInfo, &n);
  }
  return n;
}

// ---------------------------------------------------------------- SDP

bool ParseAudioMedia(std::string_view text, AudioMedia* out) {
  std::optional<SdpSession> sdp = ReadSdpBody(text);
  if (!sdp) return false;
  for (const SdpMedia& m : sdp->media) {
    if (strcasecmp(m.type.c_str(), "audio") != 0 || m.port == 0) continue;
    const SdpConnection* c = sdp->ConnectionOf(m);
    // A missing address fails the whole body; later audio sections are not tried. Since *out is
    // written only after this test, a false return leaves it as it was.
    if (!c) return false;
    *out = AudioMedia{};
    out->address = c->address;
    out->port = m.port;
    for (int type : m.payloadTypes) {
      const SdpRtpMap* map = m.RtpMapOf(type);
      // 8 and 0 are static payload types, valid without an rtpmap. telephone-event has a dynamic
      // number, so only its rtpmap identifies it, and the first one at 8000 Hz wins.
      if (type == 8 || type == 0) {
        out->audioTypes.push_back(type);
      } else if (map && strcasecmp(map->encoding.c_str(), "telephone-event") == 0 && map->clockRate == 8000 &&
                 out->eventType < 0) {
        out->eventType = type;
      }
    }
    SdpDirection direction = sdp->DirectionOf(m);
    out->sending = direction == SdpDirection::kSendRecv || direction == SdpDirection::kSendOnly;
    // The unspecified address of either family is the old way to put a call on hold.
    bool unspecified = out->address == "0.0.0.0" || out->address == "::";
    out->receiving = (direction == SdpDirection::kSendRecv || direction == SdpDirection::kRecvOnly) && !unspecified;
    // True does not promise a common format: audioTypes may be empty, so callers also check
    // ChooseAudioType.
    return true;
  }
  return false;
}

// The version doubles as the session id here; the remaining fields keep the LocalMedia defaults.
std::string LocalSdp(const std::string& address, int port, unsigned long version) {
  return BuildSdp(LocalMedia{address, port, version, version});
}

std::string BuildSdp(const LocalMedia& m) {
  std::string id = std::to_string(m.sessionId), version = std::to_string(m.version);
  std::string formats, maps;
  // The order states our preference, A-law first. With audioType 0 the 8 is skipped and the m=
  // line ends in "RTP/AVP 0 101" when the event type is 101.
  for (int type : {8, 0}) {
    if (m.audioType >= 0 && type != m.audioType) continue;
    formats += " " + std::to_string(type);
    maps += type == 8 ? "a=rtpmap:8 PCMA/8000\r\n" : "a=rtpmap:0 PCMU/8000\r\n";
  }
  if (m.eventType >= 0) {
    std::string event = std::to_string(m.eventType);
    formats += " " + event;
    maps += "a=rtpmap:" + event + " telephone-event/8000\r\na=fmtp:" + event + " 0-15\r\n";
  }
  // The leading blank joins this to the version in the o= line; the c= line drops it with
  // substr(1).
  std::string where = (FamilyOf(m.address) == AF_INET6 ? " IN IP6 " : " IN IP4 ") + m.address;
  return "v=0\r\no=VuZir " + id + " " + version + where + "\r\ns=VuZir\r\nc=" + where.substr(1) +
         "\r\nt=0 0\r\nm=audio " + std::to_string(m.port) + " RTP/AVP" + formats + "\r\n" + maps +
         "a=ptime:20\r\na=" + m.direction + "\r\n";
}

int ChooseAudioType(const AudioMedia& media) { return media.audioTypes.empty() ? -1 : media.audioTypes.front(); }

std::string AnswerSdp(const AudioMedia& offer, const LocalMedia& local) {
  LocalMedia answer = local;
  answer.audioType = ChooseAudioType(offer);
  if (answer.audioType < 0) return {};
  // The answer reuses the peer's number for telephone-event, such as 96, instead of our 101. When
  // the offer has none, -1 makes BuildSdp leave its lines out.
  answer.eventType = offer.eventType;
  // The offer's "receiving" is false for a 0.0.0.0 address too (the old way
  // of holding); either way the peer wants nothing from us.
  answer.direction = offer.sending && offer.receiving ? "sendrecv"
                     : offer.sending                  ? "recvonly"
                     : offer.receiving                ? "sendonly"
                                                      : "inactive";
  return BuildSdp(answer);
}

}  // namespace vz::sip
