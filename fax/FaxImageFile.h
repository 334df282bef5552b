// The fax image file that text-to-fax conversion writes: Modified Huffman
// coded scan lines behind a TIFF header (single strip, T.4 one-dimensional,
// 204 x 196 dpi) or behind the 2048-byte "BIT  FAX" header of the raw fax
// format. The header is filled in when the image is finished.
//
// One owner, one thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace vz::fax {

// Where coded data starts in each kind of file.
inline constexpr uint32_t kTiffDataOffset = 238;
inline constexpr uint32_t kRawDataOffset = 2048;

// The 238 bytes before the data of a TIFF image: header, one directory of
// 16 entries and the resolutions.
std::string TiffHeader(uint32_t scanLines, uint32_t fileLength);
// The 2048 bytes before the data of a raw fax image.
std::string RawHeader(uint32_t dataLength);
// Whether a fax file of this name is written as TIFF: ".TIF" anywhere in
// the name, in any case.
bool IsTiffName(const std::string& name);

class TagFaxImageFile {
 public:
  // Creates the file, writes the blank header and the start code; false
  // when the file cannot be created or written.
  bool Create(const std::string& path, bool tiff);
  bool Write(std::span<const uint8_t> bytes);
  // Writes return-to-control and the header; false when a write failed.
  bool Finish(uint32_t scanLines);

 private:
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> file_;
  bool tiff_ = false;
};

}  // namespace vz::fax
