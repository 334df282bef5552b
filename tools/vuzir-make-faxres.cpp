// vuzir-make-faxres: makes the resource files of text-to-fax conversion.
//
// Usage: vuzir-make-faxres [--font FILE] DIR
//   DIR/huffman.cod  the one-dimensional Modified Huffman code of ITU-T T.4
//   DIR/asc16        8 x 16 glyphs of the byte values (printable ASCII drawn)
//   DIR/hzk16        16 x 16 glyphs of GB2312 in row/cell order
//   DIR/hzk16f       the same cells with the traditional form of each
//                    character (OpenCC s2t), for text written in BIG5
// The glyphs are rendered in monochrome by FreeType from FILE (default the
// WenQuanYi Micro Hei font of Debian's fonts-wqy-microhei).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <opencc/opencc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fax/FaxLayout.h"
#include "platform/CodePage.h"

namespace vz {
namespace {

using namespace fax;

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// The width of an em for the 8-pixel cells of asc16: Latin letters of a
// 16-pixel em are up to 10 pixels wide.
constexpr int kNarrowEm = 12;

// ITU-T T.4 one-dimensional coding, table 2 (terminating codes, run 0..63)
// and table 3 (make-up codes, 64..1728, then the extended make-up codes
// 1792..2560 that both colours share).
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};
// Make-up codes for 64 k, k = 1..27 (up to the 1728-pixel line).
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};
// Extended make-up codes for 64 k, k = 28..40 (1792..2560), both colours.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};
constexpr const char* kEndOfLine = "000000000001";

void PutLe16(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutBits(std::string& out, std::string_view code) {
  std::string field(kMaxCodeBits, '\0');
  for (size_t i = 0; i < code.size(); ++i) field[i] = code[i] == '1' ? 1 : 0;
  out += field;
}

void PutRecord(std::string& out, unsigned run, std::string_view white, std::string_view black) {
  PutLe16(out, run);
  PutLe16(out, static_cast<unsigned>(white.size()));
  PutLe16(out, static_cast<unsigned>(black.size()));
  PutBits(out, white);
  PutBits(out, black);
}

std::string CodeTable() {
  std::string out;
  PutLe16(out, kTerminatingCodes + 27 + 13);
  for (int run = 0; run < kTerminatingCodes; ++run) PutRecord(out, run, kWhiteTerminating[run], kBlackTerminating[run]);
  for (int k = 0; k < 27; ++k) PutRecord(out, (k + 1) * kMakeUpStep, kWhiteMakeUp[k], kBlackMakeUp[k]);
  for (int k = 0; k < 13; ++k) PutRecord(out, (k + 28) * kMakeUpStep, kExtendedMakeUp[k], kExtendedMakeUp[k]);
  PutRecord(out, 0, kEndOfLine, "");
  return out;
}

// One monochrome glyph cell, `width` pixels by 16 rows, packed as the font
// files hold it (rows of width / 8 bytes, most significant bit leftmost).
class TagGlyphCell {
 public:
  explicit TagGlyphCell(int width) : width_(width), bytes_(static_cast<size_t>(width / 8 * kGlyphRows), '\0') {}
  void Set(int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= kGlyphRows) return;
    bytes_[static_cast<size_t>(y * (width_ / 8) + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
  }
  int width() const { return width_; }
  const std::string& bytes() const { return bytes_; }

 private:
  int width_;
  std::string bytes_;
};

// Renders characters with FreeType into 16-row cells on a common baseline.
class TagGlyphRenderer {
 public:
  // Opens the font at `width` x 16 pixels per em (a narrower width for the
  // half-width cells of asc16).
  bool Open(const char* path, int width) {
    if (FT_Init_FreeType(&library_) != 0) return false;
    if (FT_New_Face(library_, path, 0, &face_) != 0) return false;
    if (FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(width), kGlyphRows) != 0) return false;
    // The baseline that puts the ascender and descender inside 16 rows.
    long ascender = face_->size->metrics.ascender;
    long height = ascender - face_->size->metrics.descender;
    baseline_ = height > 0 ? static_cast<int>((ascender * kGlyphRows + height / 2) / height) : kGlyphRows - 2;
    return true;
  }
  ~TagGlyphRenderer() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  // Draws the character centred in the cell; a character the font lacks
  // leaves the cell blank.
  void Draw(char32_t ch, TagGlyphCell& cell) const {
    FT_UInt index = FT_Get_Char_Index(face_, ch);
    if (index == 0) return;
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return;
    int left = std::max(0, (cell.width() - static_cast<int>(bitmap.width)) / 2);
    int top = std::clamp(baseline_ - slot->bitmap_top, 0, std::max(0, kGlyphRows - static_cast<int>(bitmap.rows)));
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      for (unsigned x = 0; x < bitmap.width; ++x)
        if (row[x / 8] & (0x80 >> (x % 8))) cell.Set(left + static_cast<int>(x), top + static_cast<int>(y));
    }
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int baseline_ = kGlyphRows - 2;
};

// The first character of a UTF-8 text, 0 when there is none.
char32_t FirstChar(const std::string& utf8) {
  std::string utf32;
  ConvertText(utf8, "UTF-8", "UTF-32LE", utf32);
  if (utf32.size() < 4) return 0;
  char32_t ch = 0;
  std::memcpy(&ch, utf32.data(), 4);
  return ch;
}

std::string AsciiFont(const TagGlyphRenderer& renderer) {
  std::string out;
  for (int code = 0; code < kAsciiCodes; ++code) {
    TagGlyphCell cell(8);
    if (code > 0x20 && code < 0x7F) renderer.Draw(static_cast<char32_t>(code), cell);
    out += cell.bytes();
  }
  return out;
}

// The GB2312 character of a cell as UTF-8; empty for the unassigned cells.
std::string GbCellUtf8(int row, int cell) {
  const char gb[2] = {static_cast<char>(kGbFirstByte + row), static_cast<char>(kGbFirstByte + cell)};
  std::string utf8;
  if (!ConvertText(std::string_view(gb, 2), "GB2312", "UTF-8", utf8)) return {};
  return utf8;
}

// The OpenCC simplified-to-traditional converter.
class TagTraditionalizer {
 public:
  TagTraditionalizer() : converter_(opencc_open("s2t.json")) {}
  ~TagTraditionalizer() {
    if (ok()) opencc_close(converter_);
  }
  bool ok() const { return converter_ != reinterpret_cast<opencc_t>(-1); }
  std::string Convert(const std::string& utf8) const {
    char* converted = opencc_convert_utf8(converter_, utf8.data(), utf8.size());
    if (!converted) return utf8;
    std::string out(converted);
    opencc_convert_utf8_free(converted);
    return out;
  }

 private:
  opencc_t converter_;
};

// hzk16, or with `traditional` hzk16f (each simplified character drawn in
// its traditional form).
std::string HanziFont(const TagGlyphRenderer& renderer, const TagTraditionalizer* traditional) {
  std::string out;
  for (int row = 0; row < kGbRows; ++row) {
    for (int cell = 0; cell < kGbCellsPerRow; ++cell) {
      TagGlyphCell glyph(16);
      std::string utf8 = GbCellUtf8(row, cell);
      if (!utf8.empty()) renderer.Draw(FirstChar(traditional ? traditional->Convert(utf8) : utf8), glyph);
      out += glyph.bytes();
    }
  }
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "vuzir-make-faxres: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

int Run(int argc, char** argv) {
  const char* font = kDefaultFont;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc) {
      font = argv[++i];
    } else if (dir.empty() && argv[i][0] != '-') {
      dir = argv[i];
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "Usage: vuzir-make-faxres [--font FILE] DIR\n");
    return 64;
  }
  TagGlyphRenderer renderer, narrow;
  if (!renderer.Open(font, kGlyphRows) || !narrow.Open(font, kNarrowEm)) {
    std::fprintf(stderr, "vuzir-make-faxres: cannot open the font %s\n", font);
    return 1;
  }
  TagTraditionalizer traditional;
  if (!traditional.ok()) {
    std::fprintf(stderr, "vuzir-make-faxres: OpenCC s2t.json: %s\n", opencc_error());
    return 1;
  }
  if (!dir.ends_with('/')) dir += '/';
  bool ok = WriteFile(dir + kCodeTableFile, CodeTable()) && WriteFile(dir + kAsciiFontFile, AsciiFont(narrow)) &&
            WriteFile(dir + kHanziFontFile, HanziFont(renderer, nullptr)) &&
            WriteFile(dir + kTraditionalFontFile, HanziFont(renderer, &traditional));
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace vz

int main(int argc, char** argv) { return vz::Run(argc, argv); }
