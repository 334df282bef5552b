// The soft card's two configuration files.
//
// ShConfig.ini holds the card-wide settings in a [SoftCard] section:
//   SerialNo = 20261213      the serial number the card reports
//   Channels = 61            channel count (default: the highest channel
//                            named in ShIndex.ini, plus one)
//   NoAnswerSeconds = 60     how long an outgoing call rings unanswered
//                            before the card gives up
// ShIndex.ini names the kind and far-end transport of each span:
//   FIRST[-LAST] = KIND[, TRANSPORT]
// KIND is the channel kind number (0 analog trunk, 1 or 2 station, 3 or 12
// recording, 4 E1 SS1, 6 TUP, 7 or 8 plain E1, 11 ISUP, 5 or 9 fax, 16 SIP);
// TRANSPORT is where the far end of the span lives: "sim" (the built-in
// far-end simulator, the default) or "sip" (a SIP trunk, ISUP spans of
// kind 11 only; its settings are the Sip* keys of ShConfig.ini, see
// lines/sip/SipConfig.h). Channels no span names are kind 7.
// Comments start with ';' or '#'. A [Span FIRST-LAST] section of ShConfig.ini
// holds the Sip* settings of one sip span. Pure functions; any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lines/sip/SipConfig.h"

namespace vz::softcard {

inline constexpr int kMaxChannels = 4096;

struct SpanConfig {
  int first = 0, last = 0, kind = 7;
  std::string transport = "sim";
  sip::SipConfig sip;  // a sip span's own endpoint, filled by Finish
};

// A setting of a [Span FIRST-LAST] section of ShConfig.ini.
struct SpanSetting {
  std::string section, key, value;
  int line = 0;
};

struct CardConfig {
  long serial = 0;
  int channels = -1;  // -1: from the index
  int noAnswerSeconds = 60;
  std::vector<SpanConfig> spans;
  sip::SipConfig sip;  // card-wide SIP settings, the defaults of every sip span
  std::vector<SpanSetting> spanSettings;
  // The kind of every channel, filled by Finish.
  std::vector<int> kinds;
};

// Each returns an empty text on success, else what is wrong and where.
std::string ParseCardSettings(std::string_view text, CardConfig* cfg);
std::string ParseCardIndex(std::string_view text, CardConfig* cfg);
// Works out the channel count and kinds; an error when spans overlap or pass the count.
std::string FinishCardConfig(CardConfig* cfg);

}  // namespace vz::softcard
