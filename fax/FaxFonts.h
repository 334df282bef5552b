// The bitmap fonts of text-to-fax conversion, loaded one after the other
// into one 1 MiB area: asc16 (required), hzk16 (required) and hzk16f
// (traditional glyphs, optional).
//
// A TagFaxFonts belongs to one conversion and one thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vz::fax {

class TagFaxFonts {
 public:
  // Loads the fonts from folder (which ends with '/'). Returns 0, or -2 when
  // asc16 or hzk16 cannot be read or the fonts do not fit the area; an
  // hzk16f that cannot be read leaves hzk16 in its place.
  int32_t Load(const std::string& folder);

  // The 16-byte glyph of a byte value; empty when the font is shorter.
  std::span<const uint8_t> Ascii(uint8_t code) const;
  // The 32-byte glyph of GB2312 cell index (row * 94 + cell) from hzk16, or
  // from hzk16f when `traditional`; empty when out of the font.
  std::span<const uint8_t> Hanzi(int index, bool traditional) const;

 private:
  struct Font {
    size_t offset = 0;
    size_t size = 0;
  };
  // Appends the file to the area; false when it cannot be read or does not fit.
  bool Append(const std::string& path, Font& font);
  std::span<const uint8_t> Glyph(const Font& font, long index, size_t glyphBytes) const;

  std::vector<uint8_t> area_;
  Font ascii_, hanzi_, traditional_;
};

}  // namespace vz::fax
