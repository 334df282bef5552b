#include "lines/softcard/FaxImage.h"

#include <tiffio.h>

#include <memory>

namespace vz::softcard {

namespace {

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// libtiff's own messages about a damaged file would go to standard error;
// the inspection's verdict is the message that matters, so they go nowhere.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::string CheckPage(TIFF* tiff, int index, FaxPage* page) {
  std::string where = "page " + std::to_string(index + 1) + ": ";
  uint16_t bits = 0, samples = 0;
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
  if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page->xResolution) ||
      !TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page->yResolution) || !(page->xResolution > 0) ||
      !(page->yResolution > 0)) {
    return where + "no resolution";
  }
  if (TIFFIsTiled(tiff)) return where + "tiled";
  return {};
}

}  // namespace

bool IsFaxWidth(uint32_t width) {
  for (uint32_t base : {1728u, 2048u, 2432u}) {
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
    if (!why.empty()) {
      pages->clear();
      return why;
    }
    pages->push_back(page);
  } while (TIFFReadDirectory(tiff.get()));
  return {};
}

}  // namespace vz::softcard
