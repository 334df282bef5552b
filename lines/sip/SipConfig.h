// The SIP settings of the soft card, read from ShConfig.ini beside the card
// settings (keys starting with "Sip"):
//   SipAddress = 127.0.0.1     where SIP and RTP listen: an IPv4 or IPv6 address
//                              (::1, no brackets); RTP reaches peers of the
//                              same family, and on :: those of both
//   SipPort = 5060             the SIP port (UDP)
//   SipProxy = sip:proxy.example.net      outbound proxy, optional
//   SipRegistrar = sip:registrar.example.net   registers the trunk, optional
//   SipUser = 8001             user of the trunk's address and of its login
//   SipPassword = secret       the login's password; never logged or shown
//   SipDomain = example.net    domain of the trunk's address (default: the address)
//   SipRtpPortMin, SipRtpPortMax = 20000, 29999   range of the RTP ports
//                              (SipRtpPortMin = 0: the system chooses)
//   SipRegisterSeconds = 3600  registration period asked of the registrar
//   SipRegisterRetrySeconds = 30   a failed registration is tried again after
//                              this, then after twice as long each time, at
//                              most SipRegisterSeconds apart
//   SipKeepAliveSeconds = 0    OPTIONS to the proxy (else the registrar) this
//                              often, to keep the path open; 0 never
//   SipSessionSeconds = 1800   session timer (RFC 4028) asked for; 0 none
//   SipMinSessionSeconds = 90  shortest session interval accepted
// A SIP key's value may be quoted, "...", with \" and \\ inside, so that it
// can hold ';' and '#' (which otherwise start a comment).
// Channels carried over SIP are the ShIndex.ini spans whose transport is "sip".
// Each such span is an endpoint of its own: a [Span FIRST-LAST] section of
// ShConfig.ini (e.g. [Span 30-59]) gives it its own Sip* settings, the
// ones it leaves out come from the card-wide settings.
// Pure functions; any thread.
#pragma once
#include <string>
#include <string_view>

namespace vz::sip {

struct SipConfig {
  std::string address = "127.0.0.1";
  int port = 5060;
  std::string proxy, registrar, user, password, domain;
  int rtpPortMin = 20000, rtpPortMax = 29999;
  unsigned sessionSeconds = 1800, minSessionSeconds = 90;
  int keepAliveSeconds = 0;
  int registerSeconds = 3600, registerRetrySeconds = 30;
};

// Applies one "key = value" setting. Returns false when the key is not a
// SIP setting; a bad value of a SIP key sets *error.
bool ParseSipSetting(std::string_view key, std::string_view value, SipConfig* cfg, std::string* error);
// Whether a key belongs to the SIP settings (and may have a quoted value).
bool IsSipKey(std::string_view key);
// Reads a quoted value at the start of `text`: sets *value to it without
// quotes and escapes, *length to the characters read. False when the
// closing quote is missing.
bool ReadQuotedValue(std::string_view text, std::string* value, size_t* length);
// Checks the settings as a whole; an empty text when they are usable.
std::string CheckSipConfig(const SipConfig& cfg);

}  // namespace vz::sip
