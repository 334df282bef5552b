#include "lines/sip/SipConfig.h"

#include <charconv>

#include "lines/sip/IpAddress.h"

namespace vz::sip {

namespace {

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

bool ParseInt(std::string_view value, int lo, int hi, int* out) {
  int v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParsePort(std::string_view value, int lo, int* out) { return ParseInt(value, lo, 65535, out); }

// A SIP address setting: "sip:" or "sips:" and no blanks or header
// separators that could add lines or parameters to a message.
bool IsSipUri(std::string_view v) {
  if (v.substr(0, 4) != "sip:" && v.substr(0, 5) != "sips:") return false;
  return v.find_first_of(" \t\r\n<>\"") == std::string_view::npos;
}

// A user or domain part: printable, no separators of a SIP address.
bool IsToken(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v) {
    if (c <= ' ' || c >= 0x7F || c == '@' || c == ':' || c == '<' || c == '>' || c == '"' || c == ';') return false;
  }
  return true;
}

}  // namespace

bool ParseSipSetting(std::string_view key, std::string_view value, SipConfig* cfg, std::string* error) {
  if (SameKey(key, "SipAddress")) {
    cfg->address = std::string(value);
    if (FamilyOf(cfg->address) == AF_UNSPEC) *error = "SipAddress must be an IPv4 or IPv6 address";
  } else if (SameKey(key, "SipPort")) {
    // 0 lets the system choose a free port (tests).
    if (!ParsePort(value, 0, &cfg->port)) *error = "SipPort must be 0 to 65535";
  } else if (SameKey(key, "SipProxy") || SameKey(key, "SipRegistrar")) {
    if (!value.empty() && !IsSipUri(value)) *error = std::string(key) + " must be a sip: address";
    (SameKey(key, "SipProxy") ? cfg->proxy : cfg->registrar) = std::string(value);
  } else if (SameKey(key, "SipUser") || SameKey(key, "SipDomain")) {
    if (!value.empty() && !IsToken(value)) *error = "bad " + std::string(key);
    (SameKey(key, "SipUser") ? cfg->user : cfg->domain) = std::string(value);
  } else if (SameKey(key, "SipPassword")) {
    // Never echoed in an error text. The SIP stack takes the login as one
    // "scheme:realm:user:password" text and cuts the password at a colon,
    // so a password with one could never log in.
    if (value.find(':') != std::string_view::npos) *error = "SipPassword cannot contain ':'";
    cfg->password = std::string(value);
  } else if (SameKey(key, "SipRtpPortMin") || SameKey(key, "SipRtpPortMax")) {
    // A minimum of 0 lets the system choose each call's ports (tests).
    int* port = SameKey(key, "SipRtpPortMin") ? &cfg->rtpPortMin : &cfg->rtpPortMax;
    if (!ParsePort(value, 0, port) || (*port != 0 && *port < 1024)) {
      *error = std::string(key) + " must be 0 or 1024 to 65535";
    }
  } else if (SameKey(key, "SipKeepAliveSeconds")) {
    if (!ParseInt(value, 0, 86400, &cfg->keepAliveSeconds)) *error = "SipKeepAliveSeconds must be a number of seconds";
  } else if (SameKey(key, "SipRegisterSeconds") || SameKey(key, "SipRegisterRetrySeconds")) {
    int* seconds = SameKey(key, "SipRegisterSeconds") ? &cfg->registerSeconds : &cfg->registerRetrySeconds;
    if (!ParseInt(value, 1, 86400, seconds)) *error = std::string(key) + " must be a number of seconds";
  } else if (SameKey(key, "SipSessionSeconds") || SameKey(key, "SipMinSessionSeconds")) {
    bool minimum = SameKey(key, "SipMinSessionSeconds");
    int seconds = 0;
    if (!ParseInt(value, minimum ? 1 : 0, 86400, &seconds)) *error = std::string(key) + " must be a number of seconds";
    (minimum ? cfg->minSessionSeconds : cfg->sessionSeconds) = static_cast<unsigned>(seconds);
  } else {
    return false;
  }
  return true;
}

bool IsSipKey(std::string_view key) { return key.size() > 3 && SameKey(key.substr(0, 3), "Sip"); }

bool ReadQuotedValue(std::string_view text, std::string* value, size_t* length) {
  if (text.empty() || text.front() != '"') return false;
  value->clear();
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      *length = i + 1;
      return true;
    }
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
    *value += text[i];
  }
  return false;
}

std::string CheckSipConfig(const SipConfig& cfg) {
  // Each call takes an even RTP port and the odd one above it for RTCP.
  if (cfg.rtpPortMin != 0 && cfg.rtpPortMax - cfg.rtpPortMin < 3) return "SipRtpPortMin to SipRtpPortMax must hold at least 4 ports";
  if (!cfg.registrar.empty() && cfg.user.empty()) return "SipRegistrar needs SipUser";
  if (cfg.registerRetrySeconds > cfg.registerSeconds) return "SipRegisterRetrySeconds must not be above SipRegisterSeconds";
  if (cfg.keepAliveSeconds > 0 && cfg.proxy.empty() && cfg.registrar.empty()) {
    return "SipKeepAliveSeconds needs SipProxy or SipRegistrar";
  }
  if (cfg.sessionSeconds != 0 && cfg.sessionSeconds < cfg.minSessionSeconds) {
    return "SipSessionSeconds must not be below SipMinSessionSeconds";
  }
  return {};
}

}  // namespace vz::sip
