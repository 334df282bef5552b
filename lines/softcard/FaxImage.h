// Fax image files as the fax terminals read them: TIFF files of bilevel
// pages at the T.4 scan-line widths. A file the platform is asked to send
// comes from anywhere (a script, another program), so it is inspected with
// libtiff before the T.30 engine is let near it.
//
// The platform's text-to-fax conversion also writes raw fax files: a
// 2048-byte header starting "BIT  FAX", then one page of 1728-pixel scan
// lines in the T.4 one-dimensional code, each line after an end-of-line
// code. Such a file is sent by wrapping its coded data, untouched, in a
// one-page TIFF file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vz::softcard {

struct FaxPage {
  uint32_t width = 0, length = 0;  // pixels and scan lines
  uint16_t compression = 0;        // the TIFF compression code
  float xResolution = 0, yResolution = 0;
};

// Scan lines above this are refused: a very long page would make the
// terminal hold a huge bitmap (an A4 page at the finest resolution has about
// 4600 lines).
inline constexpr uint32_t kMaxFaxPageLines = 32768;
// A file with more pages than this is refused as well.
inline constexpr int kMaxFaxPages = 1000;

// Empty when every page of the file at `path` is a fax page (one bit per
// pixel, a T.4 width, the same on every page, no compression or CCITT
// RLE/G3/G4, both resolutions set, 1 to kMaxFaxPageLines lines), with the
// pages in `pages`; otherwise why not.
std::string InspectFaxImage(const std::string& path, std::vector<FaxPage>* pages);

// The scan-line widths a fax page may have: 1728, 2048 and 2432 pixels at
// 8 pixels per mm, and their doubles and quadruples at finer resolutions.
bool IsFaxWidth(uint32_t width);

// Whether the file starts like a raw fax file.
bool IsRawFaxFile(const std::string& path);
// Writes the page of the raw fax file `raw` as the TIFF file `tiff`. Empty
// on success, else why not (a damaged header, no scan lines, too many).
std::string RawFaxToTiff(const std::string& raw, const std::string& tiff);

}  // namespace vz::softcard
