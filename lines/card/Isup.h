// ISUP messages (ITU-T Q.763) as the card lines exchange them: the IAM with
// its routing label and numbers, ACM, ANM, REL with a cause and RLC.
// Messages are byte strings; a leading 0x85 (the service information
// octet) means a 10-byte routing label precedes the message type.
// Pure functions, safe from any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::isup {

inline constexpr uint8_t kSio = 0x85;
inline constexpr size_t kLabelBytes = 10;  // SIO, DPC(3), OPC(3), SLS, CIC(2)
inline constexpr size_t kMaxMessage = 300;
inline constexpr size_t kMaxDigits = 29;

enum MessageType : uint8_t { kIam = 0x01, kAcm = 0x06, kAnm = 0x09, kRel = 0x0C, kRlc = 0x10 };
enum Parameter : uint8_t {
  kCalledNumber = 0x04, kCallingNumber = 0x0A, kRedirectingNumber = 0x0B, kRedirectionNumber = 0x0C,
  kCauseIndicators = 0x12, kRedirectionInformation = 0x13, kOriginalCalledNumber = 0x28,
  kOptionalBackwardIndicators = 0x29, kEventInformation = 0x36,
};

// Digits packed two to a byte, the first in the low half: "0"-"9" give 0-9,
// "A"-"E" (any case) 10-14, anything else 15; an odd count leaves 15 above.
std::string PackDigits(std::string_view digits);
// The reverse: 15 ends the text; `count` digits at most (odd counts drop the filler).
std::string UnpackDigits(std::string_view packed, size_t count);
// A number parameter's value: nature byte (0x80 set for an odd count),
// second indicator byte, packed digits. Its length is digits / 2 + 2, +1 if odd.
std::string NumberValue(std::string_view digits, uint8_t nature, uint8_t indicator);
// Digits of a number parameter value (nature byte first); at most kMaxDigits.
std::string NumberDigits(std::string_view value);

// The routing label of a circuit: channel / 30 is the span, channel mod 30
// the timeslot (slot 16 carries signalling, so channels past 14 move up one).
std::string RoutingLabel(int channel);

struct Iam {
  std::string label;  // the 10 label bytes, empty when none was present
  std::string called, calling, redirecting, originalCalled;
  int redirCase = 0;
  size_t callingPos = 0;          // offset of the calling number parameter (its code), 0 when none
  uint8_t callingIndicators[2] = {0, 0};
  size_t calledPos = 0;           // offset of the called number's length byte
};
// Returns 0; -1 when the message is too short or a parameter overruns it; -2 when it is not an IAM.
int ParseIam(std::string_view raw, Iam* out);

struct IamRequest {
  int channel = 0;
  std::string called, calling;
  uint8_t callingNature = 0x01;     // nature of address (1 subscriber, 3 national)
  bool callingRestricted = false;   // presentation restricted
  std::string firstCalled;          // original called number of a redirected call
  int redirectReason = 0;
};
// The IAM of an outgoing call, routing label first.
std::string BuildIam(const IamRequest& r);
// Replaces the number in a number parameter of a message (label first):
// `position` is the parameter's length byte. Returns false (message unchanged)
// when the parameter does not fit or the result would pass kMaxMessage.
bool ReplaceNumber(std::string* message, size_t position, std::string_view digits, bool fixPointer);

struct Acm {
  uint8_t bci[2] = {0, 0};
  int calledStatus = 0;
  int redirCase = 0;
  int releaseCause = -1;   // from cause indicators, -1 when none
  std::string redirectionNumber;
};
// Parses an ACM with its routing label; -1 too short or no label, -2 not an ACM.
int ParseAcm(std::string_view raw, Acm* out);

// The ACM answering an IAM: label with the point codes exchanged.
std::string SwapLabel(std::string_view iamLabel);
std::string BuildAcm(std::string_view label, bool charge, int redirCase, std::string_view calledDigits);

std::string BuildAnm(std::string_view label);
// REL with a cause value (Q.850), location user; also the "release data" form.
std::string BuildRel(std::string_view label, int cause);
std::string BuildRlc(std::string_view label);
// The message type after an optional label; -1 for an empty message.
int MessageTypeOf(std::string_view raw);
// The cause value of a REL (label optional); -1 when it has none.
int ParseRelCause(std::string_view raw);

}  // namespace vz::isup
