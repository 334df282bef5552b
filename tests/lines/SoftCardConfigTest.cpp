// The soft card's ShConfig.ini and ShIndex.ini, and the driver's own
// Protocol.ini, Card.ini and kind table.
#include <gtest/gtest.h>

#include <fstream>

#include "lines/TagShDrive.h"
#include "lines/softcard/SoftCardConfig.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

using softcard::CardConfig;

// Runs the three steps on one config and returns the first error, or an empty string when all
// pass. The settings text is parsed before the index, so a check that needs both, such as whether
// [Span 5] matches a sip span, can only be made in a later step, even though its message names a
// line of ShConfig.ini.
std::string Load(const std::string& settings, const std::string& index, CardConfig* cfg) {
  std::string error = softcard::ParseCardSettings(settings, cfg);
  // Each later step runs only while no error is set, so a mistake in the settings hides one in the
  // index and a row sees exactly one message.
  if (error.empty()) error = softcard::ParseCardIndex(index, cfg);
  if (error.empty()) error = softcard::FinishCardConfig(cfg);
  return error;
}

// The two texts also cover what the parsers tolerate: both comment marks, an unknown key, missing
// blanks around '=' and a span with or without a transport. With six channels and spans for 0, 1
// and 3-4, channels 2 and 5 are left over and get kind 7.
TEST(SoftCardConfigTest, SpansGiveEachChannelItsKind) {
  CardConfig cfg;
  ASSERT_EQ(Load("; the demo card\n[SoftCard]\nSerialNo = 99\nChannels = 6\nOther = kept out\n",
                 "0 = 0   # analog\n1=1\n3-4 = 11, sim\n", &cfg),
            "");
  EXPECT_EQ(cfg.serial, 99);
  EXPECT_EQ(cfg.channels, 6);
  EXPECT_EQ(cfg.kinds, (std::vector<int>{0, 1, 7, 11, 11, 7}));  // unnamed channels: plain E1
  // Without a Channels setting the size of the card follows from the index: the span 0-29 gives 30
  // channels. The 60 seconds are the default, since the settings text is empty here.
  CardConfig counted;
  ASSERT_EQ(Load("", "0-29 = 11\n", &counted), "");
  EXPECT_EQ(counted.channels, 30);
  EXPECT_EQ(counted.noAnswerSeconds, 60);
}

// Each row holds one mistake, and the whole message must match. A mistake that one line shows
// carries its file and line. Conflicts between settings or spans mostly have no line number, as
// with ports 30000 to 30001, which make 2 where 4 are needed. Some rows lean on a default:
// SipSessionSeconds = 30 fails although the row sets no minimum, so the default minimum must be
// above 30.
TEST(SoftCardConfigTest, MistakesNameTheFileAndLine) {
  struct Case {
    // The text of ShConfig.ini, the text of ShIndex.ini, and the message expected from loading the
    // two.
    std::string settings, index, error;
  } cases[] = {
      {"SerialNo = x\n", "", "ShConfig.ini line 1: bad SerialNo"},
      {"Channels = 5000\n", "", "ShConfig.ini line 1: Channels must be 0 to 4096"},
      {"\nNoAnswerSeconds = 0\n", "", "ShConfig.ini line 2: NoAnswerSeconds must be 1 to 3600"},
      {"", "0 - = 11\n", "ShIndex.ini line 1: bad last channel"},
      {"", "5-3 = 11\n", "ShIndex.ini line 1: bad last channel"},
      {"", "0 = eleven\n", "ShIndex.ini line 1: bad channel kind"},
      {"", "0 = 11, rtp\n", "ShIndex.ini line 1: unknown far-end transport 'rtp'"},
      {"", "0 = 7, sip\n", "ShIndex.ini line 1: a sip span must be of kind 11 (ISUP)"},
      {"SipPort = 70000\n", "", "ShConfig.ini line 1: SipPort must be 0 to 65535"},
      {"SipAddress = localhost\n", "", "ShConfig.ini line 1: SipAddress must be an IPv4 or IPv6 address"},
      {"SipAddress = [::1]\n", "", "ShConfig.ini line 1: SipAddress must be an IPv4 or IPv6 address"},
      {"SipProxy = http://proxy\n", "", "ShConfig.ini line 1: SipProxy must be a sip: address"},
      {"SipProxy = sip:a>b\n", "", "ShConfig.ini line 1: SipProxy must be a sip: address"},
      {"SipUser = 80@01\n", "", "ShConfig.ini line 1: bad SipUser"},
      {"SipRtpPortMin = 80\n", "", "ShConfig.ini line 1: SipRtpPortMin must be 0 or 1024 to 65535"},
      {"SipRegistrar = sip:reg.example.net\n", "0 = 11, sip\n", "SipRegistrar needs SipUser"},
      {"SipRtpPortMin = 30000\nSipRtpPortMax = 30001\n", "0 = 11, sip\n",
       "SipRtpPortMin to SipRtpPortMax must hold at least 4 ports"},
      {"", "just text\n", "ShIndex.ini line 1: no '='"},
      {"", "0-3 = 11\n2 = 0\n", "channel 2 is named by two spans"},
      {"Channels = 2\n", "0-3 = 11\n", "ShIndex.ini names channel 3 of a card with 2 channels"},
      // Quoted SIP values: closed, and nothing but a comment after them.
      {"\nSipPassword = \"abc ; x\n", "", "ShConfig.ini line 2: no closing quote"},
      {"SipPassword = \"abc\" d\n", "", "ShConfig.ini line 1: text after the closing quote"},
      {"SerialNo = \"5\"\n", "", "ShConfig.ini line 1: bad SerialNo"},  // quotes are for SIP keys only
      {"SipPassword = a:b\n", "", "ShConfig.ini line 1: SipPassword cannot contain ':'"},
      {"SipSessionSeconds = x\n", "", "ShConfig.ini line 1: SipSessionSeconds must be a number of seconds"},
      {"SipSessionSeconds = 30\n", "0 = 11, sip\n", "SipSessionSeconds must not be below SipMinSessionSeconds"},
      {"SipKeepAliveSeconds = 30\n", "0 = 11, sip\n", "SipKeepAliveSeconds needs SipProxy or SipRegistrar"},
      {"SipRegisterRetrySeconds = 0\n", "", "ShConfig.ini line 1: SipRegisterRetrySeconds must be a number of seconds"},
      {"SipRegisterSeconds = 60\nSipRegisterRetrySeconds = 120\n", "0 = 11, sip\n",
       "SipRegisterRetrySeconds must not be above SipRegisterSeconds"},
      // Span sections: SIP settings of a sip span, each span on its own port.
      {"[Span 0-1]\nSerialNo = 1\n", "0-1 = 11, sip\n", "ShConfig.ini line 2: only Sip settings belong in [Span 0-1]"},
      {"[Span 5]\nSipPort = 5070\n", "0-1 = 11, sip\n", "ShConfig.ini line 2: [Span 5] is not a sip span of ShIndex.ini"},
      {"[Span 0-1]\nSipPort = 5070\n", "0-1 = 11\n", "ShConfig.ini line 2: [Span 0-1] is not a sip span of ShIndex.ini"},
      {"[Span 2-3]\nSipPort = 99999\n", "0-1 = 11, sip\n2-3 = 11, sip\n", "ShConfig.ini line 2: SipPort must be 0 to 65535"},
      {"SipPort = 5060\n", "0-1 = 11, sip\n2-3 = 11, sip\n", "sip spans 0 and 2 share SIP port 5060"},
  };
  for (const Case& c : cases) {
    // A new config for each row, because a failed load may leave part of its values behind.
    CardConfig cfg;
    EXPECT_EQ(Load(c.settings, c.index, &cfg), c.error) << c.settings << c.index;
  }
}

// Settings in the [SoftCard] section land in cfg.sip, which belongs to the card and not to one
// span.
TEST(SoftCardConfigTest, SipSpanTakesItsSettingsFromShConfig) {
  CardConfig cfg;
  ASSERT_EQ(Load("[SoftCard]\nSipAddress = 127.0.0.1\nSipPort = 5070\nSipProxy = sip:proxy.example.net\n"
                 "SipRegistrar = sip:proxy.example.net\nSipUser = 8001\nSipPassword = s3cret\nSipDomain = example.net\n"
                 "SipRtpPortMin = 30000\nSipRtpPortMax = 30099\n",
                 "0-29 = 11, sip\n30-31 = 11\n", &cfg),
            "");
  EXPECT_EQ(cfg.spans[0].transport, "sip");
  // A span that names no transport gets the simulated far end, even beside a sip span.
  EXPECT_EQ(cfg.spans[1].transport, "sim");
  EXPECT_EQ(cfg.sip.port, 5070);
  EXPECT_EQ(cfg.sip.proxy, "sip:proxy.example.net");
  EXPECT_EQ(cfg.sip.user, "8001");
  EXPECT_EQ(cfg.sip.password, "s3cret");
  EXPECT_EQ(cfg.sip.domain, "example.net");
  EXPECT_EQ(cfg.sip.rtpPortMin, 30000);
  EXPECT_EQ(cfg.sip.rtpPortMax, 30099);
}

TEST(SoftCardConfigTest, QuotedSipValuesHoldCommentMarks) {
  struct Case {
    std::string line, password;
  } cases[] = {
      {"SipPassword = plain ; a comment", "plain"},
      {"SipPassword = \"a;b#c\" ; a comment", "a;b#c"},
      {"SipPassword=\"say \\\"hi\\\" \\\\ ok\"\r", "say \"hi\" \\ ok"},
      {"sippassword = \"\"", ""},
      {"SipPassword = \"\\n\"", "\\n"},  // other backslashes stay as written
      {"SipPassword = ab\"c", "ab\"c"},  // an unquoted value reads as before
  };
  for (const Case& c : cases) {
    CardConfig cfg;
    // The added newline makes the row ending in a carriage return a Windows line end, which must
    // not become part of the value. The index is empty, so the password is read from the card's
    // own settings.
    ASSERT_EQ(Load(c.line + "\n", "", &cfg), "") << c.line;
    EXPECT_EQ(cfg.sip.password, c.password) << c.line;
  }
}

TEST(SoftCardConfigTest, EachSipSpanIsAnEndpointOfItsOwn) {
  CardConfig cfg;
  ASSERT_EQ(Load("[SoftCard]\nSipPort = 5070\nSipUser = 8001\nSipPassword = first\n"
                 "[Span 2-3]\nSipPort = 5072\nSipPassword = \"se;cond\"\n[span 4]\nSipAddress = 127.0.0.2\n",
                 "0-1 = 11, sip\n2-3 = 11, sip\n4 = 11, sip\n", &cfg),
            "");
  // What each span must end up with, in the order of the index lines.
  struct Want {
    int port;
    std::string address, user, password;
  } want[] = {{5070, "127.0.0.1", "8001", "first"}, {5072, "127.0.0.1", "8001", "se;cond"}, {5070, "127.0.0.2", "8001", "first"}};
  // Stops the test here if a span is missing, since the loop below indexes three of them.
  ASSERT_EQ(cfg.spans.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cfg.spans[i].sip.port, want[i].port) << i;
    EXPECT_EQ(cfg.spans[i].sip.address, want[i].address) << i;
    EXPECT_EQ(cfg.spans[i].sip.user, want[i].user) << i;
    EXPECT_EQ(cfg.spans[i].sip.password, want[i].password) << i;
  }
}

// The first line that is not blank decides, whatever its case and with text allowed after the
// name. An unknown name there gives kSigNone and the search ends: "R2" followed by "ISUP" does not
// give ISUP.
TEST(SoftCardConfigTest, ProtocolFileChoosesTheDefaultSignalling) {
  TempDir dir;
  struct Case {
    std::string text;
    int32_t signalling;
  } cases[] = {
      {"\n  \t\n  isup  \n", kSigIsup}, {"TUP\n", kSigTup}, {"ss1 trunk\n", kSigSs1}, {"R2\nISUP\n", kSigNone}, {"", kSigNone},
  };
  for (const Case& c : cases) {
    // The stream is a temporary, so the file is closed and complete before the next line reads it.
    // Opening it again empties what the previous row wrote.
    std::ofstream(dir / "Protocol.ini") << c.text;
    EXPECT_EQ(ReadDefaultSignalling(dir / "Protocol.ini"), c.signalling) << c.text;
  }
  EXPECT_EQ(ReadDefaultSignalling(dir / "missing.ini"), kSigNone);
}

// The signalling passed in is only a fallback. Kinds 4 and 11 keep SS1 and ISUP although TUP is
// passed, kinds 13 and 25 take the TUP, and the kinds that are not digital stay at kSigNone.
TEST(SoftCardConfigTest, KindTable) {
  struct Case {
    int32_t kind;
    std::string name;
    int32_t lineType, signalling;
  } cases[] = {
      {0, "A:%d", kLineAnalogTrunk, kSigNone}, {2, "U:%d", kLineAnalogStation, kSigNone},
      {12, "R:%d", kLineRecord, kSigNone},     {4, "E:%d", kLineDigital, kSigSs1},
      {6, "E:%d", kLineDigital, kSigTup},      {11, "E:%d", kLineDigital, kSigIsup},
      {9, "FAX:%d", kLineFax, kSigNone},       {16, "SIP:%d", kLineSip, kSigNone},
      {13, "E:%d", kLineDigital, kSigTup},     {25, "Non:%d", kLineDigital, kSigTup},
  };
  for (const Case& c : cases) {
    TagShKindInfo info = ShKindInfo(c.kind, kSigTup);  // Protocol.ini said TUP
    EXPECT_EQ(info.nameFormat, c.name) << c.kind;
    EXPECT_EQ(info.lineType, c.lineType) << c.kind;
    EXPECT_EQ(info.signalling, c.signalling) << c.kind;
  }
}

// Each limit is tested with the last value accepted and the first one refused, such as 4096 and
// 4097 channels. A refused value must leave its field at the default, so the rows with an error
// expect 0, -1 and 60. "12s" is refused as a whole and not read as 12.
TEST(SoftCardConfigTest, CardNumbersTakeTheirBoundsAndRefuseTheNextValue) {
  struct Case {
    std::string line;
    std::string error;  // empty: accepted
    long serial;
    // -1 means that no channel count was given, which differs from an explicit 0.
    int channels, noAnswerSeconds;
  } cases[] = {
      {"SerialNo = 0", "", 0, -1, 60},
      {"SerialNo = 2147483647", "", 2147483647L, -1, 60},
      {"SerialNo = -1", "bad SerialNo", 0, -1, 60},
      {"SerialNo = 2147483648", "bad SerialNo", 0, -1, 60},
      {"channels = 0", "", 0, 0, 60},
      {"Channels = 4096", "", 0, 4096, 60},
      {"Channels = -1", "Channels must be 0 to 4096", 0, -1, 60},
      {"Channels = 4097", "Channels must be 0 to 4096", 0, -1, 60},
      {"NoAnswerSeconds = 1", "", 0, -1, 1},
      {"NOANSWERSECONDS = 3600", "", 0, -1, 3600},
      {"NoAnswerSeconds = 0", "NoAnswerSeconds must be 1 to 3600", 0, -1, 60},
      {"NoAnswerSeconds = 3601", "NoAnswerSeconds must be 1 to 3600", 0, -1, 60},
      {"NoAnswerSeconds = 12s", "NoAnswerSeconds must be 1 to 3600", 0, -1, 60},
  };
  for (const Case& c : cases) {
    CardConfig cfg;
    // Calls the settings parser alone: a later step works out the channel count from the index,
    // and the -1 could not be checked after it.
    std::string error = softcard::ParseCardSettings(c.line + "\n", &cfg);
    EXPECT_EQ(error, c.error.empty() ? "" : "ShConfig.ini line 1: " + c.error) << c.line;
    EXPECT_EQ(cfg.serial, c.serial) << c.line;
    EXPECT_EQ(cfg.channels, c.channels) << c.line;
    EXPECT_EQ(cfg.noAnswerSeconds, c.noAnswerSeconds) << c.line;
  }
}

// A value that is not recognised leaves the flag as it was, so "CONF=maybe" stays on and
// "CALLER_IS_NATION_NUM=2" stays off. Keys must match in full: neither CALLER nor NATION_NUM sets
// the national flag.
TEST(SoftCardConfigTest, CardIniFlagsTakeYesTrueOneNoFalseZeroAndIgnoreTheRest) {
  struct Case {
    std::string text;
    bool conf, national;  // after the text, both starting at conf on, national off
  } cases[] = {
      {"CONF=NO\n", false, false},
      {"conf = false\n", false, false},
      {"CONF=0\n", false, false},
      {"CONF=maybe\n", true, false},
      {"CONF=\n", true, false},
      {"CALLER_IS_NATION_NUM=yes\n", true, true},
      {"CALLER_IS_NATION_NUM = True\n", true, true},
      {"CALLER_IS_NATION_NUM=1\n", true, true},
      {"CALLER_IS_NATION_NUM=2\n", true, false},
      {"CALLER=1\nNATION_NUM=1\n", true, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The flags are shared by the whole process and a read changes only those it recognises.
    // Without this reset an ignored value would show the result of the row before.
    ShCardSettings().confEnabled.store(true);
    ShCardSettings().callerIsNational.store(false);
    std::ofstream(dir / "Card.ini") << c.text;
    ReadCardIni(dir / "Card.ini");
    EXPECT_EQ(ShCardSettings().confEnabled.load(), c.conf) << c.text;
    EXPECT_EQ(ShCardSettings().callerIsNational.load(), c.national) << c.text;
  }
  // Turns conferences back on for later tests in the same process. The national flag is already
  // off after the last row.
  ShCardSettings().confEnabled.store(true);
}

// Reads the file twice without a reset between: the second read must turn both flags back, so a
// value from an earlier read does not stick. It also leaves conferences on and national callers
// off for the tests that follow.
TEST(SoftCardConfigTest, CardIniSwitchesConferencesAndNationalCallers) {
  TempDir dir;
  std::ofstream(dir / "Card.ini") << " conf = no \nCALLER_IS_NATION_NUM=TRUE\nOTHER=1\n";
  ReadCardIni(dir / "Card.ini");
  EXPECT_FALSE(ShCardSettings().confEnabled.load());
  EXPECT_TRUE(ShCardSettings().callerIsNational.load());
  std::ofstream(dir / "Card.ini") << "CONF=1\nCALLER_IS_NATION_NUM=0\n";
  ReadCardIni(dir / "Card.ini");
  EXPECT_TRUE(ShCardSettings().confEnabled.load());
  EXPECT_FALSE(ShCardSettings().callerIsNational.load());
}

}  // namespace
}  // namespace vz::test
