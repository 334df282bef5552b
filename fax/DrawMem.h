// The drawing buffer of one text line: 16 scan lines of 1728 pixels, most
// significant bit leftmost, 1 black. Glyph pixels are drawn two pixels wide
// (fax pixels are about half as wide as they are high).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "fax/FaxLayout.h"

namespace vz::fax {

class DrawMem {
 public:
  void Clear() { rows_ = {}; }
  // Draws a glyph of `bytesPerRow` bytes per row with its left edge at x;
  // pixels past the line's end are cut. Returns the width drawn over (16 per
  // glyph byte).
  int DrawGlyph(int x, std::span<const uint8_t> glyph, int bytesPerRow);
  std::span<const uint8_t, kLineBytes> Row(int y) const { return rows_[static_cast<size_t>(y)]; }

 private:
  void SetPixel(int x, int y);

  std::array<std::array<uint8_t, kLineBytes>, kGlyphRows> rows_{};
};

}  // namespace vz::fax
