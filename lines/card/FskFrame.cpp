/*
 * Wraps a text into a frame and takes it out again. The reader writes its outputs only after the
 * length and sum checks have passed.
 */
#include "lines/card/FskFrame.h"

namespace vz {

std::string FrameFskMessage(int type, std::string_view text) {
  std::string frame;
  frame.push_back(static_cast<char>(type));
  std::string_view body = text.substr(0, 255);
  frame.push_back(static_cast<char>(body.size()));
  frame += body;
  unsigned sum = 0;
  for (unsigned char b : frame) sum += b;
  // Type 1 with the text "A" sums to 1 + 1 + 65 = 67, so the check byte is 189. The outer modulo
  // turns 256 into 0.
  frame.push_back(static_cast<char>((256 - sum % 256) % 256));
  return frame;
}

int UnframeFskMessage(std::string_view bytes, int* type, std::string* text) {
  if (bytes.size() < 3) return -1;
  size_t length = static_cast<unsigned char>(bytes[1]);
  if (length + 3 > bytes.size()) return -1;
  unsigned sum = 0;
  for (size_t i = 0; i < length + 3; ++i) sum += static_cast<unsigned char>(bytes[i]);
  if (sum % 256 != 0) return -2;
  *type = static_cast<unsigned char>(bytes[0]);
  *text = std::string(bytes.substr(2, length));
  return static_cast<int>(length);
}

}  // namespace vz
