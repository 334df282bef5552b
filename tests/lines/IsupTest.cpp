// ISUP messages against byte strings worked out by hand from Q.763.
#include <gtest/gtest.h>

#include <string>

#include "lines/card/Isup.h"

namespace vz::isup {
namespace {

// Checks the building, parsing and editing of ISUP messages as raw byte strings, with each octet
// written out so that a wrong bit or offset shows. The labelled IAM in kIam is the common sample:
// it is the expected output of the builder, then the input for parsing, truncation and number
// replacement. Other tests feed what a builder returns straight into the matching parser.
// Positions reported by ParseIam are indexes into the exact string parsed, so the editing test
// parses again after each replacement before relying on them.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(IsupTest, DigitsPackLowHalfFirstWithFillerForOddCounts) {
  struct Case {
    std::string digits, packed;
  } cases[] = {
      {"1234", Bytes({0x21, 0x43})},
      {"95588", Bytes({0x59, 0x85, 0xF8})},
      {"0A*e", Bytes({0xA0, 0xEF})},  // '*' is no digit: 15
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackDigits(c.digits), c.packed) << c.digits;
  }
  // The count of 5 drops the filler: 0x59 gives 9 then 5, 0x85 gives 5 then 8, and 0xF8 gives 8
  // with its upper half ignored.
  EXPECT_EQ(UnpackDigits(Bytes({0x59, 0x85, 0xF8}), 5), "95588");
  EXPECT_EQ(UnpackDigits(Bytes({0xA0, 0xEF}), 4), "0A");  // 15 ends the text
}

TEST(IsupTest, RoutingLabelCircuitCodes) {
  struct Case {
    int channel, low, high;
  } cases[] = {
      {0, 1, 0},     // span 0, timeslot 1
      {14, 15, 0},   // last slot before the signalling slot 16
      {15, 17, 0},   // moves past slot 16
      {45, 49, 0},   // span 1: 17 + 32
      {240, 1, 1},   // span 8: (1 + 256) mod 256, 8 / 8
  };
  // Each span has 30 channels but takes 32 circuit codes, so channel 45 is index 15 of span 1:
  // slot 17, plus 32, is 49. Channel 240 gives 257, split into low octet 1 and high octet 1.
  for (const Case& c : cases) {
    EXPECT_EQ(RoutingLabel(c.channel), Bytes({0x85, 0, 0, 0, 0, 0, 0, 0x01, c.low, c.high})) << c.channel;
  }
}

// Channel 2 calls 1234567 from 8001.
const std::string kIam = Bytes({0x85, 0, 0, 0, 0, 0, 0, 0x01, 0x03, 0x00,            // label, CIC 3
                                0x01, 0x00, 0x60, 0x00, 0xF1, 0x03,                    // type .. TMR
                                0x02, 0x08,                                            // pointers
                                0x06, 0x83, 0x10, 0x21, 0x43, 0x65, 0xF7,              // called 1234567
                                0x37, 0x01, 0x03, 0x31, 0x02, 0x00, 0x00,              //
                                0x0A, 0x04, 0x01, 0x13, 0x08, 0x10,                    // calling 8001
                                0x08, 0x01, 0x00, 0x39, 0x02, 0x37, 0xC0, 0x00});

// Both pointers count from their own octet: the 0x02 at index 16 leads to the called number's
// length at 18, and the 0x08 at 17 leads to the optional part at 25.
TEST(IsupTest, IamOfAnOutgoingCall) {
  IamRequest r;
  r.channel = 2;
  r.called = "1234567";
  r.calling = "8001";
  EXPECT_EQ(BuildIam(r), kIam);
}

TEST(IsupTest, IamWithRedirectionAndRestrictedNationalCaller) {
  IamRequest r;
  r.channel = 0;
  r.called = "12";
  r.calling = "345";
  r.callingNature = 3;
  r.callingRestricted = true;
  r.firstCalled = "67";
  r.redirectReason = 2;
  std::string expected = Bytes({0x85, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0x00, 0x01, 0x00, 0x60, 0x00, 0xF1, 0x03,
                                0x02, 0x05, 0x03, 0x03, 0x10, 0x21,  // called 12, even
                                0x37, 0x01, 0x03, 0x31, 0x02, 0x00, 0x00,
                                0x0A, 0x04, 0x83, 0x17, 0x43, 0xF5,  // calling 345, odd, restricted
                                0x13, 0x02, 0x04, 0x21,              // redirection information, reason 2
                                0x0B, 0x03, 0x03, 0x10, 0x76,        // redirecting number 67
                                0x28, 0x03, 0x03, 0x10, 0x76,        // original called number 67
                                0x08, 0x01, 0x00, 0x39, 0x02, 0x37, 0xC0, 0x00});
  EXPECT_EQ(BuildIam(r), expected);
  Iam iam;
  ASSERT_EQ(ParseIam(expected, &iam), 0);
  EXPECT_EQ(iam.called, "12");
  EXPECT_EQ(iam.calling, "345");
  EXPECT_EQ(iam.redirecting, "67");
  EXPECT_EQ(iam.originalCalled, "67");
  EXPECT_EQ(iam.redirCase, 2);
  // 0x83 is the odd-count bit 0x80 plus nature 3. In the next octet the restriction adds 0x04 to
  // the 0x13 of an unrestricted caller, giving 0x17.
  EXPECT_EQ(iam.callingIndicators[0], 0x83);
  EXPECT_EQ(iam.callingIndicators[1], 0x17);
}

TEST(IsupTest, ParseIamWithAndWithoutLabel) {
  Iam iam;
  ASSERT_EQ(ParseIam(kIam, &iam), 0);
  EXPECT_EQ(iam.label, kIam.substr(0, 10));
  EXPECT_EQ(iam.called, "1234567");
  EXPECT_EQ(iam.calling, "8001");
  // calledPos is the index of the length octet, but callingPos is that of the parameter's name
  // octet 0x0A, one before its length.
  EXPECT_EQ(iam.calledPos, 18u);
  EXPECT_EQ(iam.callingPos, 32u);
  // The same variable is parsed into again, so the empty label also shows that the earlier one was
  // cleared.
  ASSERT_EQ(ParseIam(kIam.substr(10), &iam), 0);
  EXPECT_TRUE(iam.label.empty());
  EXPECT_EQ(iam.calling, "8001");
}

TEST(IsupTest, ParseIamRejectsWhatIsNotAnIam) {
  struct Case {
    std::string raw;
    int result;
  } cases[] = {
      {"", -1},
      {Bytes({0x06, 0x12}), -2},
      {kIam.substr(0, 20), -1},                  // called number cut short
      {kIam.substr(0, 34), -1},                  // calling number cut short
  };
  // The two-octet message expects -2 rather than -1: a wrong type is reported even where the
  // message is also too short for an IAM. The cut at 34 keeps the calling number's name and
  // length, but none of its four octets.
  for (const Case& c : cases) {
    Iam iam;
    EXPECT_EQ(ParseIam(c.raw, &iam), c.result) << c.raw.size();
  }
}

TEST(IsupTest, ReplaceNumbersMovesTheRestAndTheOptionalPointer) {
  std::string m = kIam;
  Iam iam;
  ASSERT_EQ(ParseIam(m, &iam), 0);
  // The + 1 steps from the name octet to the length octet, which is where ReplaceNumber expects to
  // start.
  ASSERT_TRUE(ReplaceNumber(&m, iam.callingPos + 1, "123456", false));
  ASSERT_EQ(ParseIam(m, &iam), 0);
  // Here the flag is true because the called number lies before the optional part, so its new
  // length must also correct the pointer at index 17.
  ASSERT_TRUE(ReplaceNumber(&m, iam.calledPos, "99", true));
  ASSERT_EQ(ParseIam(m, &iam), 0);
  EXPECT_EQ(iam.called, "99");
  EXPECT_EQ(iam.calling, "123456");
  EXPECT_EQ(static_cast<uint8_t>(m[17]), 0x05);  // optional part: called length 3, + 2
  EXPECT_EQ(static_cast<uint8_t>(m.back()), 0x00);
  std::string tooLong(40, '1');
  // The results are ignored on purpose: a replacement may be refused, and only the size limit has
  // to hold.
  for (int i = 0; i < 10; ++i) ReplaceNumber(&m, iam.calledPos, tooLong, true);
  EXPECT_LE(m.size(), kMaxMessage);
}

TEST(IsupTest, AcmAnsweringAnIam) {
  std::string label = SwapLabel(Bytes({0x85, 1, 2, 3, 4, 5, 6, 0x01, 0x03, 0x00}));
  // The two three-octet point codes change places, while the first octet, the 0x01 and the circuit
  // code stay.
  EXPECT_EQ(label, Bytes({0x85, 4, 5, 6, 1, 2, 3, 0x01, 0x03, 0x00}));
  // With redirection case 0 the number 95588 is left out of the message, although it is passed in.
  EXPECT_EQ(BuildAcm(label, true, 0, "95588"),
            label + Bytes({0x06, 0x12, 0x14, 0x01, 0x37, 0x01, 0x0C, 0x29, 0x01, 0x01, 0x00}));
  EXPECT_EQ(BuildAcm(label, false, 2, "95588"),
            label + Bytes({0x06, 0x11, 0x14, 0x01, 0x37, 0x01, 0x0C, 0x36, 0x01, 0x10, 0x0C, 0x05, 0x83, 0x10, 0x59,
                           0x85, 0xF8, 0x29, 0x01, 0x01, 0x00}));
}

TEST(IsupTest, ParseAcm) {
  std::string label = RoutingLabel(0);
  Acm acm;
  ASSERT_EQ(ParseAcm(BuildAcm(label, false, 2, "95588"), &acm), 0);
  EXPECT_EQ(acm.bci[0], 0x11);
  EXPECT_EQ(acm.bci[1], 0x14);
  EXPECT_EQ(acm.redirCase, 2);
  EXPECT_EQ(acm.redirectionNumber, "95588");
  // Called party free (status 1), then a cause indicator (busy 17) clears the status.
  ASSERT_EQ(ParseAcm(label + Bytes({0x06, 0x16, 0x14, 0x01, 0x12, 0x02, 0x80, 0x91, 0x00}), &acm), 0);
  EXPECT_EQ(acm.releaseCause, 17);
  EXPECT_EQ(acm.calledStatus, 0);
  // A message that stops after the two indicator octets, without a pointer, is still valid. Status
  // 1 comes from bits 2 and 3 of 0x16.
  ASSERT_EQ(ParseAcm(label + Bytes({0x06, 0x16, 0x14}), &acm), 0);
  EXPECT_EQ(acm.calledStatus, 1);
  EXPECT_EQ(ParseAcm(label + Bytes({0x2C, 0x16, 0x14}), &acm), -2);
  // Unlike ParseIam and ParseRelCause, ParseAcm does not accept a message without its label.
  EXPECT_EQ(ParseAcm(Bytes({0x06, 0x16, 0x14}), &acm), -1);
}

TEST(IsupTest, AnswerReleaseAndReleaseComplete) {
  std::string label = RoutingLabel(1);
  EXPECT_EQ(BuildAnm(label), label + Bytes({0x09, 0x00}));
  EXPECT_EQ(BuildRlc(label), label + Bytes({0x10, 0x00}));
  std::string rel = BuildRel(label, 16);
  // The cause octet is 0x80 + 16 = 0x90; the parser has to strip that top bit again.
  EXPECT_EQ(rel, label + Bytes({0x0C, 0x02, 0x00, 0x02, 0x80, 0x90, 0x00}));
  EXPECT_EQ(ParseRelCause(rel), 16);
  EXPECT_EQ(ParseRelCause(rel.substr(10)), 16);
  // Octet 1 without its extension bit carries octet 1a before the cause.
  EXPECT_EQ(ParseRelCause(Bytes({0x0C, 0x02, 0x00, 0x03, 0x00, 0x80, 0x91})), 17);
  // The length octet announces two octets that are not there, so the result is -1 instead of a
  // cause.
  EXPECT_EQ(ParseRelCause(Bytes({0x0C, 0x02, 0x00, 0x02})), -1);
  EXPECT_EQ(MessageTypeOf(rel), 0x0C);
}

}  // namespace
}  // namespace vz::isup
