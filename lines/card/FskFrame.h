// The frame of an FSK data message between a card line and its far end:
// type byte, length byte, the text, and a check byte that makes the sum of
// all bytes 0 modulo 256. Pure functions.
#pragma once
#include <string>
#include <string_view>

namespace vz {

// Texts longer than 255 bytes are cut to 255 (the length is one byte).
std::string FrameFskMessage(int type, std::string_view text);
// Returns the text length; -1 when the bytes are too few for the frame they
// announce, -2 when the check byte does not match.
int UnframeFskMessage(std::string_view bytes, int* type, std::string* text);

}  // namespace vz
