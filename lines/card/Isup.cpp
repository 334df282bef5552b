/*
 * Builds and parses ISUP messages as byte strings, with phone numbers as packed digits. The
 * builders append front to back: label, type and fixed part, then optional parameters closed by a
 * zero byte where the message has them. The parsers check the type, read the fixed places, and
 * ParseIam and ParseAcm then walk the code, length, value list up to that zero. The label ParseIam
 * returns can go through SwapLabel into BuildAcm to answer the call.
 */
#include "lines/card/Isup.h"

namespace vz::isup {

namespace {

uint8_t DigitCode(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'E') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'e') return static_cast<uint8_t>(c - 'a' + 10);
  // An unknown character gets the filler code, at which UnpackDigits stops, so "12*4" reads back
  // as "12".
  return 15;
}

// The length takes one byte, so a value must stay below 256 bytes.
void AppendParameter(std::string* out, uint8_t code, std::string_view value) {
  out->push_back(static_cast<char>(code));
  out->push_back(static_cast<char>(value.size()));
  out->append(value);
}

// The cast keeps bytes from 0x80 up positive where char is signed. There is no range check, so
// callers test the size first.
uint8_t At(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// The message after the routing label (when the first byte is the SIO).
size_t MessageStart(std::string_view raw) { return !raw.empty() && At(raw, 0) == kSio ? kLabelBytes : 0; }

}  // namespace

std::string PackDigits(std::string_view digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    uint8_t low = DigitCode(digits[i]);
    uint8_t high = i + 1 < digits.size() ? DigitCode(digits[i + 1]) : 15;
    // "123" becomes 0x21 0xF3: the second digit sits above the first, and the filler above the 3.
    out.push_back(static_cast<char>(low | high << 4));
  }
  return out;
}

std::string UnpackDigits(std::string_view packed, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i / 2 < packed.size(); ++i) {
    uint8_t code = i % 2 == 0 ? At(packed, i / 2) & 0x0F : At(packed, i / 2) >> 4;
    if (code == 15) break;
    out.push_back(static_cast<char>(code < 10 ? '0' + code : 'A' + code - 10));
  }
  return out;
}

std::string NumberValue(std::string_view digits, uint8_t nature, uint8_t indicator) {
  bool odd = digits.size() % 2 == 1;
  std::string value;
  // The odd flag is worked out afresh from the digits, so a nature byte taken from an existing
  // parameter can be passed in as it is.
  value.push_back(static_cast<char>((nature & 0x7F) | (odd ? 0x80 : 0)));
  value.push_back(static_cast<char>(indicator));
  value += PackDigits(digits);
  return value;
}

std::string NumberDigits(std::string_view value) {
  if (value.size() < 2) return {};
  // Two digits per byte after the two indicator bytes, less the filler: a 5-byte value with 0x80
  // set holds 2 * 3 - 1 = 5 digits.
  size_t count = 2 * (value.size() - 2) - ((At(value, 0) & 0x80) ? 1 : 0);
  if (count > kMaxDigits) count = kMaxDigits;
  return UnpackDigits(value.substr(2), count);
}

std::string RoutingLabel(int channel) {
  int span = channel / 30;
  int slot = channel % 30 + 1 + (channel % 30 > 14 ? 1 : 0);
  std::string label;
  label.push_back(static_cast<char>(kSio));
  label.append(6, '\0');  // destination and origin point codes: zero
  label.push_back(0x01);
  // Channel 45 is span 1, slot 17, which gives 17 + 32 = 49. Eight spans fill this byte, so the
  // next one carries span / 8.
  label.push_back(static_cast<char>((slot + 32 * span) % 256));
  label.push_back(static_cast<char>(span / 8));
  return label;
}

int ParseIam(std::string_view raw, Iam* out) {
  *out = Iam{};
  size_t start = MessageStart(raw);
  if (raw.size() < start + 1) return -1;
  if (start) out->label = std::string(raw.substr(0, kLabelBytes));
  std::string_view msg = raw.substr(start);
  if (At(msg, 0) != kIam) return -2;
  if (msg.size() < 11) return -1;
  // The called number is taken from its fixed place behind the two pointer bytes, where BuildIam
  // puts it; the pointers themselves are not followed.
  size_t calledLength = At(msg, 8);
  if (calledLength < 2 || 9 + calledLength > msg.size()) return -1;
  out->calledPos = start + 8;
  out->called = NumberDigits(msg.substr(9, calledLength));
  for (size_t p = 9 + calledLength; p + 1 < msg.size() && At(msg, p) != 0;) {
    uint8_t code = At(msg, p);
    size_t length = At(msg, p + 1);
    // An odd length ends the walk and keeps what was read so far with result 0, whereas a
    // parameter running past the end fails the whole parse.
    if (length == 0 || length > 20) break;
    if (p + 2 + length > msg.size()) return -1;
    std::string_view value = msg.substr(p + 2, length);
    if (code == kRedirectionInformation && length == 2) {
      out->redirCase = At(value, 1) >> 4 & 7;
    } else if (code == kRedirectingNumber && length > 2) {
      out->redirecting = NumberDigits(value);
    } else if (code == kCallingNumber && length > 2) {
      // This is the offset of the parameter code. ReplaceNumber wants the length byte, one further
      // on, which is what calledPos already holds.
      out->callingPos = start + p;
      out->callingIndicators[0] = At(value, 0);
      out->callingIndicators[1] = At(value, 1);
      out->calling = NumberDigits(value);
    } else if (code == kOriginalCalledNumber && length >= 3) {
      out->originalCalled = NumberDigits(value);
    }
    p += 2 + length;
  }
  return 0;
}

std::string BuildIam(const IamRequest& r) {
  std::string called = NumberValue(r.called, 0x03, 0x10);
  std::string m = RoutingLabel(r.channel);
  // The explicit length is needed because the literal contains zero bytes, which would otherwise
  // end it early.
  m += std::string("\x01\x00\x60\x00\xF1\x03\x02", 7);
  // The pointer to the optional part counts from its own place, over the length byte and the
  // number: a 6-byte number gives 8.
  m.push_back(static_cast<char>(called.size() + 2));
  m.push_back(static_cast<char>(called.size()));
  m += called;
  AppendParameter(&m, 0x37, std::string_view("\x03", 1));
  AppendParameter(&m, 0x31, std::string_view("\x00\x00", 2));
  uint8_t presentation = r.callingRestricted ? 0x17 : 0x13;
  AppendParameter(&m, kCallingNumber, NumberValue(r.calling, r.callingNature, presentation));
  if (!r.firstCalled.empty() && r.redirectReason != 0) {
    // Reason 3 gives 0x31, which ParseIam reads back as 3; its mask keeps three bits, so 7 is the
    // highest reason that survives.
    char info[2] = {0x04, static_cast<char>(r.redirectReason * 16 + 1)};
    AppendParameter(&m, kRedirectionInformation, std::string_view(info, 2));
    AppendParameter(&m, kRedirectingNumber, NumberValue(r.firstCalled, r.callingNature, 0x10));
    AppendParameter(&m, kOriginalCalledNumber, NumberValue(r.firstCalled, r.callingNature, 0x10));
  }
  AppendParameter(&m, 0x08, std::string_view("\x00", 1));
  AppendParameter(&m, 0x39, std::string_view("\x37\xC0", 2));
  m.push_back('\0');
  return m;
}

bool ReplaceNumber(std::string* message, size_t position, std::string_view digits, bool fixPointer) {
  std::string& m = *message;
  if (position >= m.size()) return false;
  size_t oldLength = At(m, position);
  if (oldLength < 2 || position + 1 + oldLength > m.size()) return false;
  // The nature and the second indicator are carried over from the old number; only the odd flag
  // and the digits change.
  std::string value = NumberValue(digits, At(m, position + 1), At(m, position + 2));
  if (m.size() - oldLength + value.size() > kMaxMessage) return false;
  size_t pointerAt = MessageStart(m) + 7;
  // Only the called number lies between the pointer and the optional part, so its length moves the
  // pointer: growing from 6 to 8 bytes turns 8 into 10. The pointer must stand before the
  // parameter and must not drop below zero. This is tested before the message is touched.
  if (fixPointer && (pointerAt >= position || At(m, pointerAt) + value.size() < oldLength)) return false;
  m.replace(position + 1, oldLength, value);
  m[position] = static_cast<char>(value.size());
  if (fixPointer) m[pointerAt] = static_cast<char>(At(m, pointerAt) + value.size() - oldLength);
  return true;
}

int ParseAcm(std::string_view raw, Acm* out) {
  *out = Acm{};
  if (raw.size() < 13 || At(raw, 0) != kSio) return -1;
  if (raw.size() == 13 && At(raw, 10) != kAcm) return -2;
  out->bci[0] = At(raw, 11);
  out->bci[1] = At(raw, 12);
  out->calledStatus = out->bci[0] >> 2 & 3;
  // A pointer of 1 means the optional part starts right behind it, at 14. With another value the
  // parse still succeeds, with the backward indicators alone.
  if (raw.size() < 15 || At(raw, 13) != 1) return 0;
  for (size_t p = 14; p + 1 < raw.size() && At(raw, p) != 0;) {
    uint8_t code = At(raw, p);
    size_t length = At(raw, p + 1);
    // Unlike in ParseIam, a parameter that overruns the message only ends the walk, and the result
    // stays 0.
    if (length == 0 || length > 20 || p + 2 + length > raw.size()) break;
    std::string_view value = raw.substr(p + 2, length);
    if (code == kEventInformation && length == 1) {
      out->redirCase = At(value, 0) >> 3 & 7;
    } else if (code == kCauseIndicators && length > 1) {
      out->releaseCause = At(value, 1) & 0x7F;
      // A release cause overrides the status taken from the backward indicators.
      out->calledStatus = 0;
    } else if (code == kRedirectionNumber && length > 2) {
      out->redirectionNumber = NumberDigits(value);
    }
    p += 2 + length;
  }
  return 0;
}

std::string SwapLabel(std::string_view label) {
  // A label too short to swap is replaced by that of channel 0.
  if (label.size() < kLabelBytes) return RoutingLabel(0);
  std::string out(1, static_cast<char>(kSio));
  // The two point codes trade places; the last three bytes stay, so the answer names the same
  // circuit.
  out += label.substr(4, 3);
  out += label.substr(1, 3);
  out += label.substr(7, 3);
  return out;
}

std::string BuildAcm(std::string_view label, bool charge, int redirCase, std::string_view calledDigits) {
  std::string m(label);
  m.push_back(kAcm);
  m.push_back(charge ? 0x12 : 0x11);
  m.push_back(0x14);
  m.push_back(0x01);
  AppendParameter(&m, 0x37, std::string_view("\x0C", 1));
  if (redirCase != 0) {
    // Case 2 is sent as 16, and ParseAcm shifts it back down by three bits.
    char event = static_cast<char>(redirCase * 8);
    AppendParameter(&m, kEventInformation, std::string_view(&event, 1));
    AppendParameter(&m, kRedirectionNumber, NumberValue(calledDigits, 0x03, 0x10));
  }
  AppendParameter(&m, kOptionalBackwardIndicators, std::string_view("\x01", 1));
  m.push_back('\0');
  return m;
}

std::string BuildAnm(std::string_view label) { return std::string(label) + std::string("\x09\x00", 2); }

std::string BuildRel(std::string_view label, int cause) {
  std::string m(label);
  m += std::string("\x0C\x02\x00\x02\x80", 5);
  // Cause 16 goes out as 0x90. The top bit marks the last octet of the field, and ParseRelCause
  // masks it off.
  m.push_back(static_cast<char>(0x80 | (cause & 0x7F)));
  m.push_back('\0');
  return m;
}

std::string BuildRlc(std::string_view label) { return std::string(label) + std::string("\x10\x00", 2); }

int MessageTypeOf(std::string_view raw) {
  size_t start = MessageStart(raw);
  // A bare label with no message behind it also gives -1.
  return raw.size() > start ? At(raw, start) : -1;
}

int ParseRelCause(std::string_view raw) {
  size_t start = MessageStart(raw);
  if (raw.size() < start + 2 || At(raw, start) != kRel) return -1;
  std::string_view msg = raw.substr(start);
  // The pointer counts from its own place at 1, so the 2 written by BuildRel leads to the length
  // byte at 3.
  size_t p = 1 + At(msg, 1);
  if (p >= msg.size()) return -1;
  size_t length = At(msg, p);
  if (length < 2 || p + length >= msg.size()) return -1;
  // Octet 1 without its extension bit is followed by octet 1a (recommendation).
  size_t causeAt = p + 2 + ((At(msg, p + 1) & 0x80) ? 0 : 1);
  // With the extra octet, a parameter of length 2 has no room left for a cause.
  if (causeAt > p + length) return -1;
  return At(msg, causeAt) & 0x7F;
}

}  // namespace vz::isup
