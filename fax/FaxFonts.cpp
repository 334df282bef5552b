/*
 * Packs the font files end to end into one byte area and hands out glyphs as views into it, which
 * a new Load invalidates.
 */
#include "fax/FaxFonts.h"

#include "fax/FaxLayout.h"
#include "fax/ReadWholeFile.h"

namespace vz::fax {

namespace {

// All fonts together; the three files of a full GB2312 set take about 570 KB.
constexpr size_t kFontArea = 1 << 20;

}  // namespace

bool TagFaxFonts::Append(const std::string& path, Font& font) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, kFontArea - area_.size())) return false;
  // The offset must be taken before the insert, while the area's size is still where this font
  // will begin.
  font = {area_.size(), bytes.size()};
  area_.insert(area_.end(), bytes.begin(), bytes.end());
  return true;
}

int32_t TagFaxFonts::Load(const std::string& folder) {
  area_.clear();
  area_.reserve(kFontArea);
  if (!Append(folder + kAsciiFontFile, ascii_) || !Append(folder + kHanziFontFile, hanzi_)) return -2;
  // The traditional font is optional: without its file, both lookups share the hanzi_ bytes.
  if (!Append(folder + kTraditionalFontFile, traditional_)) traditional_ = hanzi_;
  return 0;
}

std::span<const uint8_t> TagFaxFonts::Glyph(const Font& font, long index, size_t glyphBytes) const {
  // The division drops a partial last glyph: 100 bytes at 32 each allow indexes 0 to 2.
  if (index < 0 || static_cast<size_t>(index) >= font.size / glyphBytes) return {};
  return {area_.data() + font.offset + static_cast<size_t>(index) * glyphBytes, glyphBytes};
}

std::span<const uint8_t> TagFaxFonts::Ascii(uint8_t code) const { return Glyph(ascii_, code, kAsciiGlyphBytes); }

std::span<const uint8_t> TagFaxFonts::Hanzi(int index, bool traditional) const {
  return Glyph(traditional ? traditional_ : hanzi_, index, kHanziGlyphBytes);
}

}  // namespace vz::fax
