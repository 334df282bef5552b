// Txt2FaxFile end to end: text files converted with the generated resources,
// the images read back by libtiff (and its tools) and compared pixel by
// pixel with glyphs taken from the font files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "fax/FaxBuiltins.h"
#include "fax/FaxImageFile.h"
#include "tests/engine/BuiltinKit.h"
#include "tests/fax/FaxTestKit.h"

namespace vz::test {
namespace {

constexpr int kRowsPerTextLine = 17;
constexpr size_t kTiffData = 238;
constexpr size_t kRawData = 2048;
const std::string kStartCode("\x00\x80", 2);
const std::string kReturnToControl("\x00\x08\x80\x00\x08\x80\x00\x08\x80", 9);

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

class Txt2FaxFile : public ::testing::Test {
 protected:
  Txt2FaxFile() { RegisterFaxBuiltins(); }

  int32_t Convert(const std::string& text, const std::string& fax, const std::string& folder) {
    return kit_.Run("Txt2FaxFile(", {kit_.Text(text), kit_.Text(fax), kit_.Text(folder)});
  }
  // Writes the text file and converts it with the generated resources.
  int32_t ConvertText(const std::string& bytes, const std::string& fax) {
    WriteBytes(dir_ / "in.txt", bytes);
    return Convert(dir_ / "in.txt", fax, FaxResources());
  }

  BuiltinKit kit_;
  FaxScratch dir_;
};

// The glyphs as the font files hold them.
std::string FontGlyph(const char* font, size_t index, size_t bytes) {
  static std::map<std::string, std::string> fonts;
  std::string& data = fonts[font];
  if (data.empty()) data = ReadBytes(FaxResources() + font);
  return data.substr(index * bytes, bytes);
}

// The 16 glyph rows of one text line as they should look: `drawn` holds the
// bytes in the order they are drawn (the five leading blanks included), each
// byte up to 160 an asc16 glyph, each pair above a 16 x 16 glyph of `font`;
// every glyph pixel two pixels wide, from x = 40, cut at 1728.
std::vector<std::vector<bool>> ExpectedRows(const std::string& drawn, const char* font) {
  std::vector<std::vector<bool>> rows(fax::kGlyphRows, std::vector<bool>(fax::kLinePixels));
  int x = 40;
  for (size_t i = 0; i < drawn.size() && x < fax::kLinePixels;) {
    auto lead = static_cast<uint8_t>(drawn[i]);
    bool wide = lead > 160;
    std::string glyph = wide ? FontGlyph(font, (lead - 0xA1) * 94 + (static_cast<uint8_t>(drawn[i + 1]) - 0xA1), 32)
                             : FontGlyph(fax::kAsciiFontFile, lead, 16);
    int perRow = wide ? 2 : 1;
    for (int y = 0; y < fax::kGlyphRows; ++y)
      for (int c = 0; c < perRow * 8; ++c)
        if (static_cast<uint8_t>(glyph[static_cast<size_t>(y * perRow + c / 8)]) & (0x80 >> (c % 8)))
          for (int px : {x + 2 * c, x + 2 * c + 1})
            if (px < fax::kLinePixels) rows[static_cast<size_t>(y)][static_cast<size_t>(px)] = true;
    x += perRow * 16;
    i += wide ? 2 : 1;
  }
  return rows;
}

struct ExpectedLine {
  std::string drawn;
  const char* font = fax::kHanziFontFile;
};

void ExpectPage(const FaxPage& page, const std::vector<ExpectedLine>& lines, const std::string& name) {
  ASSERT_EQ(page.width, 1728u) << name;
  ASSERT_EQ(page.length, lines.size() * kRowsPerTextLine) << name;
  ASSERT_EQ(page.rows.size(), page.length) << name;
  for (size_t k = 0; k < lines.size(); ++k) {
    auto want = ExpectedRows(lines[k].drawn, lines[k].font);
    want.emplace_back(fax::kLinePixels);  // the blank row under each text line
    for (size_t y = 0; y < want.size(); ++y)
      ASSERT_EQ(page.rows[k * kRowsPerTextLine + y], want[y]) << name << ": text line " << k << " row " << y;
  }
}

// Short texts, one text line each: ASCII, tabs, GB2312, BIG5 (traditional),
// carriage returns, UTF-16, and a line cut at 216 characters and at the
// right edge.
TEST_F(Txt2FaxFile, ShortTextsMatchTheFontGlyphs) {
  const struct {
    const char* name;
    std::string text;
    ExpectedLine line;
  } cases[] = {
      {"ascii", "Hi!", {"     Hi!"}},
      {"tab is four blanks", "A\tB\n", {"     A    B"}},
      {"gb2312", "\xD6\xD0\xB9\xFA ok", {"     \xD6\xD0\xB9\xFA ok"}},
      // BIG5 "這國": simplified to "这国", drawn with the traditional glyphs.
      {"big5", "\xB3\x6F\xB0\xEA\r\n", {"     \xD5\xE2\xB9\xFA", fax::kTraditionalFontFile}},
      {"carriage return ends the line", "ab\rcd\n", {"     ab"}},
      {"utf-16", std::string("\xFF\xFEH\0i\0\x2D\x4E", 8), {"     Hi\xD6\xD0"}},
      {"216 characters, cut at the edge", std::string(215, 'W'), {"     " + std::string(211, 'W')}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ConvertText(c.text, dir_ / "out.tif"), 0) << c.name;
    ExpectPage(DecodeFax(dir_ / "out.tif"), {c.line}, c.name);
  }
}

// Text lines are read at most 215 bytes at a time: a longer line continues
// on the next fax line; a double-byte character is never cut in two; a line
// of exactly 215 bytes gives no blank line after it; there are no page
// breaks (a form feed is a character like others).
TEST_F(Txt2FaxFile, LongLinesContinueOnTheNextFaxLine) {
  const std::string zhong = "\xD6\xD0";
  const struct {
    const char* name;
    std::string text;
    std::vector<ExpectedLine> lines;
  } cases[] = {
      {"300 bytes", std::string(300, 'a') + "\nb", {{"     " + std::string(211, 'a')}, {"     " + std::string(85, 'a')}, {"     b"}}},
      {"hanzi at the cut", std::string(214, 'a') + zhong + "\n", {{"     " + std::string(211, 'a')}, {"     " + zhong}}},
      {"exactly 215", std::string(215, 'c') + "\r\nd", {{"     " + std::string(211, 'c')}, {"     d"}}},
      {"form feed", "a\fb\nc", {{"     a\fb"}, {"     c"}}},
      {"blank lines", "\n\n", {{"     "}, {"     "}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ConvertText(c.text, dir_ / "out.tif"), 0) << c.name;
    FaxPage page = DecodeFax(dir_ / "out.tif");
    EXPECT_EQ(page.pages, 1) << c.name;
    ExpectPage(page, c.lines, c.name);
  }
}

TEST_F(Txt2FaxFile, TiffLayoutByteForByte) {
  ASSERT_EQ(ConvertText("Hello\n", dir_ / "page.TIFF"), 0);
  const std::string b = ReadBytes(dir_ / "page.TIFF");
  ASSERT_GT(b.size(), kTiffData + 11);
  EXPECT_EQ(b.substr(0, 4), std::string("II*\0", 4));
  EXPECT_EQ(Le32(b, 4), 24u);
  const uint32_t rationals[] = {204, 1, 196, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Le32(b, 8 + 4 * i), rationals[i]);
    EXPECT_EQ(Le32(b, 222 + 4 * i), rationals[i]);
  }
  ASSERT_EQ(Le16(b, 24), 16);
  const uint32_t dataLength = static_cast<uint32_t>(b.size() - kTiffData);
  const struct {
    uint16_t tag, type;
    uint32_t count, value;
  } entries[] = {
      {254, 4, 1, 2},   {256, 4, 1, 1728}, {257, 4, 1, 17},  {258, 3, 1, 1},          {259, 3, 1, 3},  {262, 3, 1, 0},
      {266, 3, 1, 2},   {273, 4, 1, 238},  {277, 3, 1, 1},   {278, 4, 1, 17},         {279, 4, 1, dataLength},
      {282, 5, 1, 8},   {283, 5, 1, 16},   {292, 4, 1, 4},   {296, 3, 1, 2},          {297, 3, 2, 1},
  };
  for (size_t i = 0; i < 16; ++i) {
    size_t at = 26 + 12 * i;
    EXPECT_EQ(Le16(b, at), entries[i].tag) << i;
    EXPECT_EQ(Le16(b, at + 2), entries[i].type) << entries[i].tag;
    EXPECT_EQ(Le32(b, at + 4), entries[i].count) << entries[i].tag;
    EXPECT_EQ(Le32(b, at + 8), entries[i].value) << entries[i].tag;
  }
  EXPECT_EQ(Le32(b, 218), 0u);  // no next directory
  EXPECT_EQ(b.substr(kTiffData, 2), kStartCode);
  EXPECT_EQ(b.substr(b.size() - 9), kReturnToControl);
  // 17 coded lines between start code and return to control, each at least
  // 24 bytes and ending with its end-of-line code on a byte boundary.
  EXPECT_GE(dataLength, 2 + 17 * 24 + 9u);
  EXPECT_EQ(b.substr(b.size() - 9 - 2, 2), kStartCode);
}

TEST_F(Txt2FaxFile, RawLayoutByteForByte) {
  ASSERT_EQ(ConvertText("\n", dir_ / "page.fax"), 0);
  const std::string b = ReadBytes(dir_ / "page.fax");
  // One blank text line: 17 blank scan lines of 24 bytes.
  ASSERT_EQ(b.size(), kRawData + 2 + 17 * 24 + 9);
  EXPECT_EQ(b.substr(0, 16), std::string("BIT  FAX\x30\x01\0\0\0\0\0\0", 16));
  EXPECT_EQ(Le32(b, 16), 0u);
  EXPECT_EQ(Le32(b, 20), b.size() - kRawData);
  EXPECT_EQ(Le32(b, 24), kRawData);
  EXPECT_EQ(Le32(b, 28), 0u);
  EXPECT_EQ(b.substr(32, kRawData - 32), std::string(kRawData - 32, '\0'));
  EXPECT_EQ(b.substr(kRawData, 2), kStartCode);
  EXPECT_EQ(b.substr(b.size() - 9), kReturnToControl);
  // The raw data is the TIFF's data: the same text as TIFF holds the same bytes.
  ASSERT_EQ(ConvertText("\n", dir_ / "page.tif"), 0);
  EXPECT_EQ(ReadBytes(dir_ / "page.tif").substr(kTiffData), b.substr(kRawData));
}

TEST_F(Txt2FaxFile, EmptyTextHasNoScanLines) {
  ASSERT_EQ(ConvertText("", dir_ / "empty.tif"), 0);
  const std::string b = ReadBytes(dir_ / "empty.tif");
  ASSERT_EQ(b.size(), kTiffData + 2 + 9);
  EXPECT_EQ(Le32(b, 26 + 12 * 2 + 8), 0u);  // ImageLength
  EXPECT_EQ(b.substr(kTiffData), kStartCode + kReturnToControl);
}

// Every failure code, and the cases that are not failures. A resource is
// left out, replaced by other bytes, or by a folder ("<dir>").
TEST_F(Txt2FaxFile, FailureCodes) {
  WriteBytes(dir_ / "ok.txt", "text\n");
  WriteBytes(dir_ / "utf8.txt", "\xEF\xBB\xBFtext\n");
  WriteBytes(dir_ / "c1.txt", "text \x85\n");
  WriteBytes(dir_ / "c1-late.txt", std::string(80, 'x') + "\x85\n");
  std::filesystem::create_directory(dir_ / "folder.txt");
  const std::string huge((1 << 20) - 4096 + 1, '\0');  // with asc16, one byte over the 1 MiB font area
  const struct {
    const char* name;
    std::string resource, replacement;  // empty replacement: left out
    std::string text, fax;
    int32_t want;
  } cases[] = {
      {"all there", "", "", "ok.txt", "out.tif", 0},
      {"no code table", fax::kCodeTableFile, "", "ok.txt", "out.tif", -1},
      {"code table cut short", fax::kCodeTableFile, "\x68\x00short", "ok.txt", "out.tif", -1},
      {"code table is a folder", fax::kCodeTableFile, "<dir>", "ok.txt", "out.tif", -1},
      {"no asc16", fax::kAsciiFontFile, "", "ok.txt", "out.tif", -2},
      {"asc16 is a folder", fax::kAsciiFontFile, "<dir>", "ok.txt", "out.tif", -2},
      {"no hzk16", fax::kHanziFontFile, "", "ok.txt", "out.tif", -2},
      {"fonts larger than the font area", fax::kHanziFontFile, huge, "ok.txt", "out.tif", -2},
      {"a short font draws blanks", fax::kHanziFontFile, "\xFF", "ok.txt", "out.tif", 0},
      {"no hzk16f: hzk16 serves", fax::kTraditionalFontFile, "", "ok.txt", "out.tif", 0},
      {"no text file", "", "", "missing.txt", "out.tif", -3},
      {"text file is a folder", "", "", "folder.txt", "out.tif", -3},
      {"utf-8 with byte order mark", "", "", "utf8.txt", "out.tif", -3},
      {"byte 0x85 in the first 80", "", "", "c1.txt", "out.tif", -3},
      {"byte 0x85 after the first 80", "", "", "c1-late.txt", "out.tif", 0},
      {"fax file in a missing folder", "", "", "ok.txt", "nowhere/out.tif", -3},
  };
  for (const auto& c : cases) {
    FaxScratch res;
    CopyResources(res.path(), {c.resource});
    if (c.replacement == "<dir>") {
      std::filesystem::create_directory(res / c.resource);
    } else if (!c.replacement.empty()) {
      WriteBytes(res / c.resource, c.replacement);
    }
    std::filesystem::remove(dir_ / "out.tif");
    // The folder without its trailing '/', as scripts usually write it.
    EXPECT_EQ(Convert(dir_ / c.text, dir_ / c.fax, res.path()), c.want) << c.name;
    // A text that cannot be read leaves no fax file behind.
    if (c.want != 0) {
      EXPECT_FALSE(std::filesystem::exists(dir_ / "out.tif")) << c.name;
    }
  }
}

// Folder names: Windows-style backslashes are read as '/'; an empty folder
// is the working directory.
TEST_F(Txt2FaxFile, ResourceFolderNames) {
  WriteBytes(dir_ / "in.txt", "x");
  std::string backslashed = FaxResources();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(Convert(dir_ / "in.txt", dir_ / "out.tif", backslashed), 0);
  EXPECT_EQ(DecodeFax(dir_ / "out.tif").length, 17u);

  FaxScratch work;
  CopyResources(work.path());
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  int32_t inWorkingDirectory = Convert(dir_ / "in.txt", dir_ / "out2.tif", "");
  std::filesystem::current_path(before);
  EXPECT_EQ(inWorkingDirectory, 0);
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

// The standard TIFF tools read the image: tiffinfo decodes its strip
// without complaint and tiff2pdf turns it into a PDF.
TEST_F(Txt2FaxFile, LibtiffToolsReadTheImage) {
  if (!HaveTool("tiffinfo") || !HaveTool("tiff2pdf")) GTEST_SKIP() << "libtiff-tools is not installed";
  ASSERT_EQ(ConvertText("Fax from VuZir\n\xD6\xD0\xB9\xFA\nline 3\n", dir_ / "page.tif"), 0);
  std::string info = dir_ / "info.txt";
  ASSERT_EQ(std::system(("tiffinfo -D '" + dir_ / "page.tif" + "' >'" + info + "' 2>&1").c_str()), 0);
  std::string report = ReadBytes(info);
  EXPECT_NE(report.find("Image Width: 1728 Image Length: 51"), std::string::npos) << report;
  EXPECT_NE(report.find("CCITT Group 3"), std::string::npos) << report;
  EXPECT_EQ(report.find("Warning"), std::string::npos) << report;
  EXPECT_EQ(report.find("Error"), std::string::npos) << report;
  ASSERT_EQ(std::system(("tiff2pdf -o '" + dir_ / "page.pdf" + "' '" + dir_ / "page.tif" + "' 2>'" + info + "'").c_str()), 0)
      << ReadBytes(info);
  EXPECT_TRUE(ReadBytes(dir_ / "page.pdf").starts_with("%PDF-"));
}

}  // namespace
}  // namespace vz::test
