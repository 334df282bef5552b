// The Modified Huffman coder with the code table the resource tool writes:
// scan lines coded here must decode in libtiff to the same pixels.
#include <gtest/gtest.h>

#include <random>

#include "fax/FaxImageFile.h"
#include "fax/TagCvtFax.h"
#include "tests/fax/FaxTestKit.h"

namespace vz::test {
namespace {

using Line = std::array<uint8_t, fax::kLineBytes>;

// A line of alternating runs, the first white (a first run of 0 starts black).
Line LineOfRuns(const std::vector<int>& runs) {
  Line line{};
  int x = 0;
  bool black = false;
  for (int run : runs) {
    for (int i = 0; i < run && x < fax::kLinePixels; ++i, ++x)
      if (black) line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    black = !black;
  }
  return line;
}

fax::TagCvtFax LoadedCoder() {
  fax::TagCvtFax coder;
  EXPECT_TRUE(coder.Load(FaxResources() + fax::kCodeTableFile));
  return coder;
}

// Writes the lines as a TIFF fax image and decodes it with libtiff.
FaxPage RoundTrip(const std::vector<Line>& lines) {
  fax::TagCvtFax coder = LoadedCoder();
  FaxScratch dir;
  fax::TagFaxImageFile image;
  EXPECT_TRUE(image.Create(dir / "lines.tif", true));
  for (const Line& line : lines) {
    fax::TagBitWriter bits;
    coder.CodeLine(line, bits);
    EXPECT_EQ(bits.bitCount() % 8, 0u);
    EXPECT_GE(bits.bytes().size(), 24u);
    EXPECT_TRUE(image.Write(bits.bytes()));
  }
  EXPECT_TRUE(image.Finish(static_cast<uint32_t>(lines.size())));
  return DecodeFax(dir / "lines.tif");
}

void ExpectSamePixels(const std::vector<Line>& lines, const FaxPage& page) {
  ASSERT_EQ(page.rows.size(), lines.size());
  for (size_t y = 0; y < lines.size(); ++y) {
    for (int x = 0; x < fax::kLinePixels; ++x) {
      bool want = lines[y][static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1;
      ASSERT_EQ(page.Black(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), want) << "row " << y << " x " << x;
    }
  }
}

// Every run length of both colours, terminating and make-up codes alike:
// a white run r then black to the end, and a black run r then white.
TEST(FaxCoding, EveryRunLengthDecodesInLibtiff) {
  std::vector<Line> lines;
  for (int run = 1; run < fax::kLinePixels; ++run) {
    lines.push_back(LineOfRuns({run, fax::kLinePixels - run}));
    lines.push_back(LineOfRuns({0, run, fax::kLinePixels - run}));
  }
  lines.push_back(LineOfRuns({fax::kLinePixels}));
  lines.push_back(LineOfRuns({0, fax::kLinePixels}));
  ExpectSamePixels(lines, RoundTrip(lines));
}

TEST(FaxCoding, RandomLinesDecodeInLibtiff) {
  std::mt19937 random(20261214);
  std::vector<Line> lines;
  for (int i = 0; i < 300; ++i) {
    std::vector<int> runs;
    // Short runs (many codes per line) and long ones (make-up codes).
    int longest = i % 2 ? 8 : 300;
    for (int x = 0; x < fax::kLinePixels;) {
      runs.push_back(static_cast<int>(random() % static_cast<unsigned>(longest)) + (runs.empty() ? 0 : 1));
      x += runs.back();
    }
    lines.push_back(LineOfRuns(runs));
  }
  ExpectSamePixels(lines, RoundTrip(lines));
}

// A blank line is the shortest: 180 bits with fill, then end-of-line.
TEST(FaxCoding, BlankLineIsFilledToTwentyFourBytes) {
  fax::TagBitWriter bits;
  LoadedCoder().CodeLine(Line{}, bits);
  ASSERT_EQ(bits.bytes().size(), 24u);
  // End-of-line 000000000001 after four fill bits, least significant bit first.
  EXPECT_EQ(bits.bytes()[22], 0x00);
  EXPECT_EQ(bits.bytes()[23], 0x80);
}

std::string ValidTable() { return ReadBytes(FaxResources() + fax::kCodeTableFile); }

TEST(FaxCoding, DamagedCodeTablesAreRefused) {
  const std::string good = ValidTable();
  ASSERT_GT(good.size(), 2u);
  auto withByte = [&](size_t at, char value) {
    std::string t = good;
    t[at] = value;
    return t;
  };
  constexpr size_t kRecord0 = 2;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"count only", good.substr(0, 2)},
      {"cut in the last record", good.substr(0, good.size() - 1)},
      {"no end-of-line record", good.substr(0, good.size() - fax::kCodeRecordSize)},
      {"too few records for a 1728-pixel line", std::string("\x50\x00", 2) + good.substr(2)},
      {"white code of length 0", withByte(kRecord0 + 2, 0)},
      {"black code longer than 16 bits", withByte(kRecord0 + 4, 17)},
  };
  fax::TagCvtFax coder;
  EXPECT_TRUE(coder.Parse(good));
  for (const auto& c : cases) EXPECT_FALSE(coder.Parse(c.bytes)) << c.name;
}

}  // namespace
}  // namespace vz::test
