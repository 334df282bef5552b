#include "lines/sip/SdpReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vz::sip {

const SdpRtpMap* SdpMedia::RtpMapOf(int pt) const {
  auto it = std::find_if(rtpMaps.begin(), rtpMaps.end(), [&](const SdpRtpMap& r) { return r.payloadType == pt; });
  return it == rtpMaps.end() ? nullptr : &*it;
}

const SdpConnection* SdpSession::ConnectionOf(const SdpMedia& m) const {
  if (m.connection) return &*m.connection;
  return connection ? &*connection : nullptr;
}

SdpDirection SdpSession::DirectionOf(const SdpMedia& m) const {
  return m.direction.value_or(direction.value_or(SdpDirection::kSendRecv));
}

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// RFC 8866 token-char: visible ASCII but for the separators " ( ) , / : ; < = > ? @ [ \ ].
bool IsTokenChar(unsigned char c) {
  return c == 0x21 || (c >= 0x23 && c <= 0x27) || c == 0x2A || c == 0x2B || c == 0x2D || c == 0x2E ||
         (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) || (c >= 0x5E && c <= 0x7E);
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

// Only CR and LF end lines and a tab may stand in text; any other control
// byte (a NUL above all) has no place in SDP.
bool HasControlBytes(std::string_view body) {
  return std::any_of(body.begin(), body.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F;
  });
}

// A decimal number of digits only (no sign, no space) in [min, max]; -1 otherwise.
long Decimal(std::string_view s, long min, long max) {
  long v = 0;
  if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v >= min && v <= max ? v : -1;
}

// Splits "a/b/c" at its slashes.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep)) {
    parts.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  parts.push_back(s);
  return parts;
}

// The space-separated fields of a line's value; runs of spaces count as one.
std::vector<std::string_view> Fields(std::string_view value) {
  std::vector<std::string_view> fields;
  for (std::string_view part : Split(value, ' ')) {
    if (!part.empty()) fields.push_back(part);
  }
  return fields;
}

// The next line of *rest, which then starts after the line's end: CRLF, LF or a bare CR.
std::string_view NextLine(std::string_view* rest) {
  size_t end = rest->find_first_of("\r\n");
  std::string_view line = rest->substr(0, end);
  if (end == std::string_view::npos) {
    *rest = {};
  } else {
    rest->remove_prefix(end + ((*rest)[end] == '\r' && rest->substr(end + 1, 1) == "\n" ? 2 : 1));
  }
  return line;
}

bool IsAddress(int family, const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(family, text.c_str(), buffer) == 1;
}

// "IN IP4 <address>[/<ttl>[/<count>]]" or "IN IP6 <address>[/<count>]".
std::optional<SdpConnection> ParseConnection(std::string_view value) {
  std::vector<std::string_view> f = Fields(value);
  if (f.size() != 3 || !SameNoCase(f[0], "IN")) return std::nullopt;
  SdpConnection c;
  c.ip6 = SameNoCase(f[1], "IP6");
  if (!c.ip6 && !SameNoCase(f[1], "IP4")) return std::nullopt;
  std::vector<std::string_view> parts = Split(f[2], '/');
  c.address = std::string(parts[0]);
  if (!IsAddress(c.ip6 ? AF_INET6 : AF_INET, c.address)) return std::nullopt;
  size_t suffixes = parts.size() - 1;
  if (suffixes > (c.ip6 ? 1u : 2u)) return std::nullopt;
  if (!c.ip6 && suffixes >= 1 && (c.ttl = static_cast<int>(Decimal(parts[1], 0, 255))) < 0) return std::nullopt;
  if (suffixes == (c.ip6 ? 1u : 2u) && (c.count = static_cast<int>(Decimal(parts.back(), 1, 65535))) < 0) {
    return std::nullopt;
  }
  return c;
}

// "<media> <port>[/<count>] <proto> <fmt> ...": proto is tokens joined by
// slashes; an RTP stream's formats are payload types 0-127.
std::optional<SdpMedia> ParseMedia(std::string_view value) {
  std::vector<std::string_view> f = Fields(value);
  if (f.size() < 4 || f.size() - 3 > kMaxSdpFormats || !IsToken(f[0])) return std::nullopt;
  SdpMedia m;
  m.type = std::string(f[0]);
  std::vector<std::string_view> port = Split(f[1], '/');
  if (port.size() > 2 || (m.port = static_cast<int>(Decimal(port[0], 0, 65535))) < 0) return std::nullopt;
  if (port.size() == 2 && (m.portCount = static_cast<int>(Decimal(port[1], 1, 65535))) < 0) return std::nullopt;
  m.proto = std::string(f[2]);
  for (std::string_view part : Split(f[2], '/')) {
    if (!IsToken(part)) return std::nullopt;
    m.rtp = m.rtp || SameNoCase(part, "RTP");
  }
  for (size_t i = 3; i < f.size(); ++i) {
    if (!IsToken(f[i])) return std::nullopt;
    if (!m.rtp) continue;
    long pt = Decimal(f[i], 0, 127);
    if (pt < 0) return std::nullopt;
    m.payloadTypes.push_back(static_cast<int>(pt));
  }
  return m;
}

// "<payload type> <encoding>/<clock rate>[/<channels>]".
std::optional<SdpRtpMap> ParseRtpMap(std::string_view value) {
  std::vector<std::string_view> f = Fields(value);
  if (f.size() != 2) return std::nullopt;
  std::vector<std::string_view> parts = Split(f[1], '/');
  SdpRtpMap r;
  long pt = Decimal(f[0], 0, 127);
  long rate = parts.size() >= 2 ? Decimal(parts[1], 1, 0xFFFFFFFFL) : -1;
  if (pt < 0 || parts.size() > 3 || !IsToken(parts[0]) || rate < 0) return std::nullopt;
  if (parts.size() == 3 && (r.channels = static_cast<int>(Decimal(parts[2], 1, 255))) < 0) return std::nullopt;
  r.payloadType = static_cast<int>(pt);
  r.encoding = std::string(parts[0]);
  r.clockRate = static_cast<unsigned>(rate);
  return r;
}

std::optional<SdpDirection> DirectionNamed(std::string_view name) {
  if (SameNoCase(name, "sendrecv")) return SdpDirection::kSendRecv;
  if (SameNoCase(name, "sendonly")) return SdpDirection::kSendOnly;
  if (SameNoCase(name, "recvonly")) return SdpDirection::kRecvOnly;
  if (SameNoCase(name, "inactive")) return SdpDirection::kInactive;
  return std::nullopt;
}

// Reads the body's lines into a session; the media section a line belongs
// to is the last m= line read, none before the first.
class Reader {
 public:
  bool Line(std::string_view line) {
    if (line.size() < 2 || line[1] != '=' || !std::isalpha(static_cast<unsigned char>(line[0]))) return false;
    char type = line[0];
    std::string_view value = line.substr(2);
    if (first_) {
      first_ = false;
      return type == 'v' && value == "0";
    }
    switch (type) {
      case 'v': return false;  // only as the first line
      case 'c': return Connection(value);
      case 'm': return Media(value);
      case 'a': return Attribute(value);
      default: return true;  // lines the trunk has no use for
    }
  }

  // The session read, empty when the body had no line at all.
  std::optional<SdpSession> Result() && {
    if (first_) return std::nullopt;
    return std::move(session_);
  }

 private:
  bool Connection(std::string_view value) {
    std::optional<SdpConnection> c = ParseConnection(value);
    if (!c) return false;
    // Further c= lines of a level name more multicast layers; the first is the one to use.
    std::optional<SdpConnection>& slot = Current() ? Current()->connection : session_.connection;
    if (!slot) slot = std::move(c);
    return true;
  }

  bool Media(std::string_view value) {
    std::optional<SdpMedia> m = ParseMedia(value);
    if (!m || session_.media.size() == kMaxSdpMedia) return false;
    session_.media.push_back(std::move(*m));
    return true;
  }

  bool Attribute(std::string_view value) {
    size_t colon = value.find(':');
    std::string_view name = value.substr(0, colon);
    if (colon == std::string_view::npos) {
      std::optional<SdpDirection> d = DirectionNamed(name);
      if (d) (Current() ? Current()->direction : session_.direction) = d;
      return true;
    }
    if (!SameNoCase(name, "rtpmap")) return true;
    std::optional<SdpRtpMap> r = ParseRtpMap(value.substr(colon + 1));
    if (!r) return false;
    if (Current()) Current()->rtpMaps.push_back(std::move(*r));  // a session-level rtpmap means nothing
    return true;
  }

  SdpMedia* Current() { return session_.media.empty() ? nullptr : &session_.media.back(); }

  SdpSession session_;
  bool first_ = true;
};

}  // namespace

std::optional<SdpSession> ReadSdpBody(std::string_view body) {
  if (body.size() > kMaxSdpBody || HasControlBytes(body)) return std::nullopt;
  Reader reader;
  size_t lines = 0;
  while (!body.empty()) {
    std::string_view line = NextLine(&body);
    // Some phones leave a space at the end of a line.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;  // a blank line, or a body ending in two line ends
    if (++lines > kMaxSdpLines || !reader.Line(line)) return std::nullopt;
  }
  return std::move(reader).Result();
}

}  // namespace vz::sip
