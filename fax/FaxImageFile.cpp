#include "fax/FaxImageFile.h"

#include <algorithm>
#include <cctype>

#include "fax/FaxLayout.h"

namespace vz::fax {

namespace {

// An end-of-line code (with four fill bits) before the first line, and six
// end-of-line codes (return to control) after the last, bits least
// significant first.
constexpr uint8_t kStartCode[] = {0x00, 0x80};
constexpr uint8_t kReturnToControl[] = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};

// TIFF field types.
constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
// Where the two resolutions sit in the header; the directory starts at 24.
constexpr uint32_t kXResolutionAt = 8, kYResolutionAt = 16, kDirectoryAt = 24;
constexpr uint32_t kXDpi = 204, kYDpi = 196;

void PutLe16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

void PutLe32(std::string& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

void PutResolutions(std::string& out) {
  for (uint32_t dpi : {kXDpi, kYDpi}) {
    PutLe32(out, dpi);
    PutLe32(out, 1);
  }
}

// One directory entry; a short value sits in the low half of the value field.
void PutEntry(std::string& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  PutLe16(out, tag);
  PutLe16(out, type);
  PutLe32(out, count);
  PutLe32(out, value);
}

}  // namespace

std::string TiffHeader(uint32_t scanLines, uint32_t fileLength) {
  std::string out = "II*";
  out.push_back('\0');
  PutLe32(out, kDirectoryAt);
  PutResolutions(out);
  const uint32_t dataLength = fileLength - kTiffDataOffset;
  PutLe16(out, 16);
  PutEntry(out, 254, kLong, 1, 2);              // NewSubfileType: one page of many
  PutEntry(out, 256, kLong, 1, kLinePixels);    // ImageWidth
  PutEntry(out, 257, kLong, 1, scanLines);      // ImageLength
  PutEntry(out, 258, kShort, 1, 1);             // BitsPerSample
  PutEntry(out, 259, kShort, 1, 3);             // Compression: T.4
  PutEntry(out, 262, kShort, 1, 0);             // PhotometricInterpretation: white is zero
  PutEntry(out, 266, kShort, 1, 2);             // FillOrder: least significant bit first
  PutEntry(out, 273, kLong, 1, kTiffDataOffset);  // StripOffsets
  PutEntry(out, 277, kShort, 1, 1);             // SamplesPerPixel
  PutEntry(out, 278, kLong, 1, scanLines);      // RowsPerStrip
  PutEntry(out, 279, kLong, 1, dataLength);     // StripByteCounts
  PutEntry(out, 282, kRational, 1, kXResolutionAt);
  PutEntry(out, 283, kRational, 1, kYResolutionAt);
  PutEntry(out, 292, kLong, 1, 4);              // T4Options: fill bits before end-of-line
  PutEntry(out, 296, kShort, 1, 2);             // ResolutionUnit: inch
  PutEntry(out, 297, kShort, 2, 1);             // PageNumber 1 of 0 (unknown)
  PutLe32(out, 0);                              // no next directory
  PutResolutions(out);
  return out;
}

std::string RawHeader(uint32_t dataLength) {
  std::string out = "BIT  FAX";
  out += std::string{'\x30', '\x01', 0, 0, 0, 0, 0, 0};
  PutLe32(out, 0);
  PutLe32(out, dataLength);
  PutLe32(out, kRawDataOffset);
  PutLe32(out, 0);
  out.resize(kRawDataOffset, '\0');
  return out;
}

bool IsTiffName(const std::string& name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper.find(".TIF") != std::string::npos;
}

bool TagFaxImageFile::Create(const std::string& path, bool tiff) {
  tiff_ = tiff;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) return false;
  std::string blank(tiff ? kTiffDataOffset : kRawDataOffset, '\0');
  if (tiff) blank.replace(0, kDirectoryAt, TiffHeader(0, kTiffDataOffset).substr(0, kDirectoryAt));
  return Write({reinterpret_cast<const uint8_t*>(blank.data()), blank.size()}) && Write(kStartCode);
}

bool TagFaxImageFile::Write(std::span<const uint8_t> bytes) {
  return file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
}

bool TagFaxImageFile::Finish(uint32_t scanLines) {
  if (!Write(kReturnToControl)) return false;
  long length = std::ftell(file_.get());
  if (length < 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
  auto fileLength = static_cast<uint32_t>(length);
  std::string header = tiff_ ? TiffHeader(scanLines, fileLength) : RawHeader(fileLength - kRawDataOffset);
  bool written = Write({reinterpret_cast<const uint8_t*>(header.data()), header.size()});
  return std::fclose(file_.release()) == 0 && written;
}

}  // namespace vz::fax
