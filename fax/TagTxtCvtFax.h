// Text-to-fax conversion: a GB2312/ASCII text file drawn with the bitmap
// fonts of a resource folder, 17 scan lines per text line, coded with the
// Modified Huffman code into a TIFF or raw fax image.
//
// One converter per conversion; it is used by one thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fax/DrawMem.h"
#include "fax/FaxFonts.h"
#include "fax/TagCvtFax.h"

namespace vz::fax {

// The text of a text file as GB2312/ASCII bytes; false for an encoding the
// converter refuses (UTF-8 with its byte order mark, bytes 0x80..0x9F in
// the first 80 bytes). UTF-16 text (byte order mark FF FE) is converted.
bool TextAsGb2312(std::string_view fileBytes, std::string& text);
// Splits text as a 216-byte line reader does: pieces of at most 215 bytes
// ending at a line feed, without cutting a double-byte character in two.
std::vector<std::string_view> TextPieces(std::string_view text);
// A piece as it is drawn: five blanks, the bytes up to CR or LF with tabs as
// four blanks, at most 216 bytes.
std::string LineToDraw(std::string_view piece);

class TagTxtCvtFax {
 public:
  // Returns 0 when converted; -1 when huffman.cod cannot be read; -2 when a
  // required font cannot be read; -3 when the text file cannot be opened or
  // is in a refused encoding, or the fax file cannot be created or written.
  int32_t Convert(const std::string& textFile, const std::string& faxFile, const std::string& folder);

  // Draws one piece of text into the drawing buffer.
  void DrawLine(std::string_view piece);
  const DrawMem& drawing() const { return draw_; }
  // Loads the code table and the fonts; 0, -1 or -2 as Convert.
  int32_t LoadResources(const std::string& folder);

 private:
  // Codes the drawn line and the blank line under it into data.
  void CodeDrawnLine(TagBitWriter& data) const;

  TagCvtFax coder_;
  TagFaxFonts fonts_;
  DrawMem draw_;
};

}  // namespace vz::fax
