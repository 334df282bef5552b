#include "lines/softcard/FaxImage.h"

#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace vz::softcard {

namespace {

// Deleter for unique_ptr, so that each early return below still closes the TIFF file.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// libtiff's own messages about a damaged file would go to standard error;
// the inspection's verdict is the message that matters, so they go nowhere.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::string CheckPage(TIFF* tiff, int index, FaxPage* page) {
  std::string where = "page " + std::to_string(index + 1) + ": ";
  uint16_t bits = 0, samples = 0;
  // The defaulted getter fills in the TIFF default of 1 when the tag is absent, so a bilevel file
  // that leaves out these tags passes.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (bits != 1 || samples != 1) return where + "not a one-bit image";
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page->width) || !IsFaxWidth(page->width)) {
    return where + "width " + std::to_string(page->width) + " is not a fax width";
  }
  if (!TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page->length) || page->length == 0 ||
      page->length > kMaxFaxPageLines) {
    return where + "bad length " + std::to_string(page->length);
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page->compression);
  if (page->compression != COMPRESSION_NONE && page->compression != COMPRESSION_CCITTRLE &&
      page->compression != COMPRESSION_CCITTFAX3 && page->compression != COMPRESSION_CCITTFAX4) {
    return where + "compression " + std::to_string(page->compression) + " is not a fax coding";
  }
  // The negated comparisons refuse NaN as well as zero and negative values; a plain test for <= 0
  // would let NaN through.
  if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page->xResolution) ||
      !TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page->yResolution) || !(page->xResolution > 0) ||
      !(page->yResolution > 0)) {
    return where + "no resolution";
  }
  if (TIFFIsTiled(tiff)) return where + "tiled";
  return {};
}

// The array also holds the terminating zero, hence the sizeof minus 1 wherever the 8 characters
// are compared.
constexpr char kRawMagic[] = "BIT  FAX";
constexpr size_t kRawHeader = 2048;
constexpr uint32_t kRawWidth = 1728;
constexpr float kRawXResolution = 204, kRawYResolution = 196;
// Far more than a page of text needs; a bigger file is not one we wrote.
constexpr std::streamoff kMaxRawBytes = 64 << 20;

// Reads four bytes, lowest first, starting from the highest: 00 08 00 00 gives 2048. The caller
// must make sure that at + 3 lies inside the string.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// The scan lines of one-dimensional T.4 data: the stretches between two
// end-of-line codes (eleven or more 0 bits and a 1, bits least significant
// first) that hold a code. Line codes never hold eleven 0 bits in a row,
// and the stretches of the closing return-to-control hold only fill.
uint32_t CountScanLines(const uint8_t* data, size_t n) {
  // The zero run carries over from byte to byte: 00 08 is eight 0 bits, three more and a 1, which
  // makes one end-of-line code.
  uint32_t lines = 0, zeros = 0;
  bool seenEol = false, coded = false;
  for (size_t i = 0; i < n; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      if (!(data[i] >> bit & 1)) {
        ++zeros;
        continue;
      }
      if (zeros >= 11) {
        // A line counts only when a code stood between two end-of-line codes. The first
        // end-of-line code just opens the first line, and the back-to-back ones at the end add
        // nothing: EOL, code, EOL, code, EOL, EOL gives 2.
        lines += seenEol && coded;
        seenEol = true;
        coded = false;
      } else {
        coded = true;
      }
      zeros = 0;
    }
  }
  return lines;
}

}  // namespace

bool IsRawFaxFile(const std::string& path) {
  char magic[sizeof kRawMagic - 1] = {};
  std::ifstream in(path, std::ios::binary);
  // A file shorter than the mark fails the read and so is not a raw fax file.
  return in.read(magic, sizeof magic) && std::memcmp(magic, kRawMagic, sizeof magic) == 0;
}

std::string RawFaxToTiff(const std::string& raw, const std::string& tiffPath) {
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  if (!in) return "cannot read the raw fax file";
  // The file was opened at its end, so the position is its size.
  std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(kRawHeader) || size > kMaxRawBytes) return "not a raw fax file of ours";
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return "cannot read the raw fax file";
  uint32_t length = Le32(bytes, 20), offset = Le32(bytes, 24);
  // The size is already known to be at least kRawHeader, so the subtraction cannot wrap. A file of
  // 10000 bytes may claim at most 7952 bytes of data.
  if (bytes.compare(0, sizeof kRawMagic - 1, kRawMagic) != 0 || offset != kRawHeader ||
      length > bytes.size() - kRawHeader) {
    return "damaged raw fax header";
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + kRawHeader;
  uint32_t lines = CountScanLines(data, length);
  if (lines == 0 || lines > kMaxFaxPageLines) return "bad length " + std::to_string(lines);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(tiffPath.c_str(), "w"));
  if (!tiff) return "cannot write " + tiffPath;
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kRawWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, lines);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  // Without the two-dimensional flag this declares one-dimensional coding; the flag set here says
  // that fill bits may stand before the end-of-line codes.
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // Must match the bit order that CountScanLines reads, because the bytes go into the file as they
  // are.
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  // All lines form a single strip, which lets the data be written whole as strip 0 below.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, lines);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, kRawXResolution);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, kRawYResolution);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The raw write bypasses libtiff's encoder. On failure the unfinished file stays on disk, and
  // removing it is up to the caller.
  if (TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(data), length) < 0 || !TIFFWriteDirectory(t)) {
    return "cannot write " + tiffPath;
  }
  return {};
}

bool IsFaxWidth(uint32_t width) {
  for (uint32_t base : {1728u, 2048u, 2432u}) {
    // A base of 1728, for example, allows 1728, 3456 and 6912.
    if (width == base || width == 2 * base || width == 4 * base) return true;
  }
  return false;
}

std::string InspectFaxImage(const std::string& path, std::vector<FaxPage>* pages) {
  pages->clear();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "r", options));
  TIFFOpenOptionsFree(options);
  if (!tiff) return "not a TIFF file";
  do {
    if (static_cast<int>(pages->size()) >= kMaxFaxPages) return "more than " + std::to_string(kMaxFaxPages) + " pages";
    FaxPage page;
    std::string why = CheckPage(tiff.get(), static_cast<int>(pages->size()), &page);
    // The T.4 coder keeps the first page's line buffer for every page: a
    // wider page would overrun it, so a fax keeps one width throughout.
    if (why.empty() && !pages->empty() && page.width != pages->front().width) {
      why = "page " + std::to_string(pages->size() + 1) + ": width " + std::to_string(page.width) +
            " differs from the first page's " + std::to_string(pages->front().width);
    }
    if (!why.empty()) {
      pages->clear();
      return why;
    }
    pages->push_back(page);
  } while (TIFFReadDirectory(tiff.get()));
  return {};
}

}  // namespace vz::softcard
