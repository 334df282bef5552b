// Fax image files for the fax tests: TIFF-F pages drawn here with libtiff,
// their pixels read back, and tiffinfo's account of a file.
#pragma once
#include <tiffio.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/CommandOutput.h"

namespace vz::test {

struct FaxPageSpec {
  uint32_t width = 1728, rows = 120;
  uint16_t compression = COMPRESSION_CCITTFAX3;
  uint16_t bits = 1;
};

// One page's pixels, a byte per 8 pixels, row after row.
using FaxPixels = std::vector<uint8_t>;

// Writes a TIFF-F file (204 x 98 dpi) with one page per spec; each page
// carries bars at places of its own, so a lost, doubled or swapped page
// shows. False when libtiff refused.
inline bool WriteFaxTiff(const std::string& path, const std::vector<FaxPageSpec>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  for (size_t p = 0; p < pages.size(); ++p) {
    const FaxPageSpec& s = pages[p];
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 98.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rows);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p), static_cast<uint16_t>(pages.size()));
    std::vector<uint8_t> row(TIFFScanlineSize(t));
    for (uint32_t r = 0; r < s.rows; ++r) {
      for (size_t i = 0; i < row.size(); ++i) {
        bool bar = r % 30 < 3 + p && i >= 10 + 7 * p && i < 40 + 9 * p;
        row[i] = bar || (r == p && i == 2) ? 0xFF : 0;
      }
      if (TIFFWriteScanline(t, row.data(), r, 0) < 0) {
        TIFFClose(t);
        return false;
      }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return true;
}

// Every page's pixels; empty when the file cannot be read.
inline std::vector<FaxPixels> ReadFaxPixels(const std::string& path) {
  std::vector<FaxPixels> pages;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return pages;
  do {
    uint32_t rows = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &rows);
    FaxPixels pixels;
    std::vector<uint8_t> row(TIFFScanlineSize(t));
    for (uint32_t r = 0; r < rows && TIFFReadScanline(t, row.data(), r, 0) >= 0; ++r) {
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
    pages.push_back(std::move(pixels));
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return pages;
}

// "WIDTHxLENGTH" of each page as the libtiff tool tiffinfo reports them.
inline std::vector<std::string> TiffInfoPages(const std::string& path) {
  std::string out = CommandOutput("tiffinfo '" + path + "' 2>/dev/null");
  std::vector<std::string> pages;
  std::regex size(R"(Image Width: (\d+) Image Length: (\d+))");
  for (std::sregex_iterator it(out.begin(), out.end(), size), end; it != end; ++it) {
    pages.push_back((*it)[1].str() + "x" + (*it)[2].str());
  }
  return pages;
}

}  // namespace vz::test
