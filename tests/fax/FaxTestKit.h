// Helpers for the text-to-fax tests: scratch folders, the resource files
// made by the resource tool (once per test program), and fax images decoded
// by libtiff.
#pragma once
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fax/FaxLayout.h"

namespace vz::test {

// A fresh folder, removed afterwards.
class FaxScratch {
 public:
  FaxScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vzfaxXXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~FaxScratch() { std::filesystem::remove_all(path_); }
  FaxScratch(const FaxScratch&) = delete;
  FaxScratch& operator=(const FaxScratch&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The folder with huffman.cod, asc16, hzk16 and hzk16f that the resource
// tool made for this test program.
inline const std::string& FaxResources() {
  static FaxScratch folder;
  static const std::string path = folder.path() + "/";
  static const bool made = [] {
    std::string command = std::string(VUZIR_MAKE_FAXRES) + " '" + path + "' >/dev/null";
    return std::system(command.c_str()) == 0;
  }();
  EXPECT_TRUE(made) << "the resource tool failed";
  return path;
}

// A copy of the resources without some of the files.
inline void CopyResources(const std::string& to, const std::vector<std::string>& leaveOut = {}) {
  for (const char* name : {fax::kCodeTableFile, fax::kAsciiFontFile, fax::kHanziFontFile, fax::kTraditionalFontFile}) {
    if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
    std::filesystem::copy_file(FaxResources() + name, to + "/" + name);
  }
}

// One page decoded by libtiff: rows of 1728 pixels, true black.
struct FaxPage {
  uint32_t width = 0;
  uint32_t length = 0;
  int pages = 0;
  std::vector<std::vector<bool>> rows;
  bool Black(uint32_t x, uint32_t y) const { return rows[y][x]; }
};

// libtiff's complaints (a bad code, a short line, an odd tag) fail the test.
inline void FailOnTiffMessage(const char* module, const char* fmt, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  ADD_FAILURE() << "libtiff: " << (module ? module : "") << ": " << text;
}

inline FaxPage DecodeFax(const std::string& path) {
  TIFFSetWarningHandler(FailOnTiffMessage);
  TIFFSetErrorHandler(FailOnTiffMessage);
  FaxPage page;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    ADD_FAILURE() << "libtiff cannot open " << path;
    return page;
  }
  page.pages = TIFFNumberOfDirectories(tif);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < page.length; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
      ADD_FAILURE() << "libtiff cannot decode row " << y << " of " << path;
      break;
    }
    std::vector<bool> row(page.width);
    for (uint32_t x = 0; x < page.width; ++x) {
      bool one = line[x / 8] >> (7 - x % 8) & 1;
      row[x] = photometric == PHOTOMETRIC_MINISWHITE ? one : !one;
    }
    page.rows.push_back(std::move(row));
  }
  TIFFClose(tif);
  return page;
}

}  // namespace vz::test
