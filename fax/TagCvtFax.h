// Modified Huffman coding of fax scan lines (the one-dimensional code of
// ITU-T T.4) with the code table read from huffman.cod.
//
// A TagCvtFax belongs to one conversion and one thread.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fax/FaxLayout.h"

namespace vz::fax {

// Bits packed least significant bit first, as fax data travels.
class TagBitWriter {
 public:
  void Put(uint32_t bits, int length);  // bits[length-1] goes first
  void PutZeros(int count);
  size_t bitCount() const { return bitCount_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

struct TagFaxCode {
  uint32_t bits = 0;  // first bit of the code in the highest used position
  int length = 0;
};

class TagCvtFax {
 public:
  // Reads the code table file; false when it cannot be read, is cut short,
  // or lacks the codes a 1728-pixel line needs.
  bool Load(const std::string& path);
  // The same from the file's bytes.
  bool Parse(std::string_view bytes);

  // Codes one scan line (216 bytes, most significant bit leftmost, 1 black):
  // its runs, zero fill up to the smallest bit count that is 4 modulo 8 and
  // at least 180, then end-of-line, so the line ends on a byte boundary.
  void CodeLine(std::span<const uint8_t, kLineBytes> line, TagBitWriter& out) const;

 private:
  void PutRun(int run, bool black, TagBitWriter& out) const;

  // Terminating codes 0..63 and the make-up codes of 64 k for k = 1..27,
  // per colour (0 white, 1 black).
  static constexpr int kCodes = kTerminatingCodes + kLinePixels / kMakeUpStep;
  std::array<std::array<TagFaxCode, kCodes>, 2> codes_{};
  TagFaxCode endOfLine_;
};

}  // namespace vz::fax
