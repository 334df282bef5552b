// The layouts of the fax resource files (the code table and the bitmap
// fonts) and of the fax image, shared by the converter and the tool that
// makes the resources (tools/vuzir-make-faxres).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vz::fax {

// Resource file names inside the resource folder.
inline constexpr const char* kCodeTableFile = "huffman.cod";
inline constexpr const char* kAsciiFontFile = "asc16";
inline constexpr const char* kHanziFontFile = "hzk16";
inline constexpr const char* kTraditionalFontFile = "hzk16f";

// huffman.cod: a 2-byte little-endian record count N, N code records, then
// one record whose white code is the end-of-line code. A record: 2 bytes the
// run length it codes (not read by the encoder), 2 bytes white code length,
// 2 bytes black code length, 16 bytes white bits, 16 bytes black bits (one
// bit per byte, first bit first).
inline constexpr size_t kCodeRecordSize = 38;
inline constexpr size_t kMaxCodeBits = 16;
// Records 0..63 are terminating codes; record 63 + k the make-up code of 64 k.
inline constexpr int kTerminatingCodes = 64;
inline constexpr int kMakeUpStep = 64;

// Scan lines are 1728 pixels (216 bytes) wide; text is drawn 16 rows high.
inline constexpr int kLinePixels = 1728;
inline constexpr int kLineBytes = kLinePixels / 8;
inline constexpr int kGlyphRows = 16;

// asc16: 16 bytes per byte value, one byte per row, most significant bit left.
inline constexpr size_t kAsciiGlyphBytes = 16;
inline constexpr int kAsciiCodes = 256;
// hzk16/hzk16f: 32 bytes per GB2312 character (2 bytes per row), indexed by
// (lead - 0xA1) * 94 + (trail - 0xA1).
inline constexpr size_t kHanziGlyphBytes = 32;
inline constexpr int kGbFirstByte = 0xA1;
inline constexpr int kGbCellsPerRow = 94;
inline constexpr int kGbRows = 94;

}  // namespace vz::fax
