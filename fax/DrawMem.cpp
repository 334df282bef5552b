/*
 * Glyph bits are ORed into the line's rows, so drawing adds black pixels and never erases any.
 */
#include "fax/DrawMem.h"

namespace vz::fax {

void DrawMem::SetPixel(int x, int y) {
  if (x < 0 || x >= kLinePixels) return;
  // Pixel 10 is byte 1, mask 0x20.
  rows_[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

int DrawMem::DrawGlyph(int x, std::span<const uint8_t> glyph, int bytesPerRow) {
  const int width = bytesPerRow * 16;
  // A glyph that is missing or too short draws nothing yet still returns its full width.
  if (glyph.size() < static_cast<size_t>(bytesPerRow * kGlyphRows)) return width;
  for (int y = 0; y < kGlyphRows; ++y) {
    for (int column = 0; column < bytesPerRow * 8; ++column) {
      uint8_t byte = glyph[static_cast<size_t>(y * bytesPerRow + column / 8)];
      if (!(byte & (0x80 >> (column % 8)))) continue;
      SetPixel(x + 2 * column, y);
      SetPixel(x + 2 * column + 1, y);
    }
  }
  return width;
}

}  // namespace vz::fax
