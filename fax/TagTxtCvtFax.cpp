#include "fax/TagTxtCvtFax.h"

#include "fax/FaxImageFile.h"
#include "fax/ReadWholeFile.h"
#include "media/speech/SpeechText.h"
#include "platform/CodePage.h"
#include "platform/LocalPath.h"

namespace vz::fax {

namespace {

// A line reader with a 216-byte buffer takes at most 215 bytes at a time.
constexpr size_t kPieceBytes = 215;
constexpr size_t kLineChars = 216;
constexpr std::string_view kIndent = "     ";
constexpr std::string_view kTabBlanks = "    ";
// Only the start of a file is looked at for its encoding.
constexpr size_t kSniffBytes = 80;
// Text starts 40 pixels from the left edge.
constexpr int kLeftMargin = 40;
// Bytes up to 160 are single-byte characters; above, the lead byte of a
// two-byte character.
constexpr uint8_t kLastSingleByte = 160;

bool IsLeadByte(char c) { return static_cast<uint8_t>(c) > kLastSingleByte; }

std::string ResourceFolder(const std::string& folder) {
  std::string dir = LocalPath(folder);
  if (!dir.empty() && !dir.ends_with('/')) dir += '/';
  return dir;
}

// A text in BIG5 (traditional Chinese) as simplified GB2312; false when the
// text is not BIG5.
bool Big5AsSimplified(std::string_view text, std::string& gb) {
  std::string utf8;
  if (!LooksLikeBig5(text) || !ConvertText(text, "BIG5", "UTF-8", utf8)) return false;
  ConvertText(SimplifiedUtf8(utf8), "UTF-8", "GB2312", gb);
  return true;
}

}  // namespace

bool TextAsGb2312(std::string_view fileBytes, std::string& text) {
  if (fileBytes.starts_with("\xFF\xFE")) {
    ConvertText(fileBytes.substr(2), "UTF-16LE", "GB2312", text);
    return true;
  }
  if (fileBytes.starts_with("\xEF\xBB\xBF")) return false;
  for (char c : fileBytes.substr(0, kSniffBytes)) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80 && byte <= 0x9F) return false;
  }
  text = fileBytes;
  return true;
}

std::vector<std::string_view> TextPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    size_t end = 0;
    bool lastIsLead = false;
    while (end < text.size() && end < kPieceBytes && text[end] != '\n') {
      lastIsLead = !lastIsLead && IsLeadByte(text[end]);
      ++end;
    }
    if (text.substr(end).starts_with('\n')) {
      ++end;  // a line of exactly 215 bytes keeps its line end: no blank line after it
    } else if (text.substr(end).starts_with("\r\n")) {
      end += 2;
    } else if (lastIsLead && end < text.size()) {
      --end;  // the character's second byte is in the next piece: keep them together
    }
    pieces.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return pieces;
}

std::string LineToDraw(std::string_view piece) {
  std::string line(kIndent);
  for (char c : piece) {
    if (c == '\r' || c == '\n') break;
    if (c == '\t') {
      line += kTabBlanks;
    } else {
      line += c;
    }
  }
  if (line.size() > kLineChars) line.resize(kLineChars);
  return line;
}

void TagTxtCvtFax::DrawLine(std::string_view piece) {
  std::string simplified;
  bool traditional = Big5AsSimplified(piece, simplified);
  std::string line = LineToDraw(traditional ? std::string_view(simplified) : piece);
  draw_.Clear();
  int x = kLeftMargin;
  for (size_t i = 0; i < line.size() && x < kLinePixels;) {
    auto lead = static_cast<uint8_t>(line[i]);
    if (lead <= kLastSingleByte) {
      x += draw_.DrawGlyph(x, fonts_.Ascii(lead), 1);
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) break;  // half a character at the end
    int index = (lead - kGbFirstByte) * kGbCellsPerRow + (static_cast<uint8_t>(line[i + 1]) - kGbFirstByte);
    x += draw_.DrawGlyph(x, fonts_.Hanzi(index, traditional), 2);
    i += 2;
  }
}

void TagTxtCvtFax::CodeDrawnLine(TagBitWriter& data) const {
  for (int y = 0; y < kGlyphRows; ++y) coder_.CodeLine(draw_.Row(y), data);
  static constexpr std::array<uint8_t, kLineBytes> kBlank{};
  coder_.CodeLine(kBlank, data);
}

int32_t TagTxtCvtFax::LoadResources(const std::string& folder) {
  std::string dir = ResourceFolder(folder);
  if (!coder_.Load(dir + kCodeTableFile)) return -1;
  return fonts_.Load(dir);
}

int32_t TagTxtCvtFax::Convert(const std::string& textFile, const std::string& faxFile, const std::string& folder) {
  if (int32_t loaded = LoadResources(folder); loaded != 0) return loaded;
  std::string bytes, text;
  if (!ReadWholeFile(LocalPath(textFile), bytes) || !TextAsGb2312(bytes, text)) return -3;
  std::string faxPath = LocalPath(faxFile);
  TagFaxImageFile image;
  if (!image.Create(faxPath, IsTiffName(faxPath))) return -3;
  uint32_t scanLines = 0;
  for (std::string_view piece : TextPieces(text)) {
    DrawLine(piece);
    TagBitWriter data;
    CodeDrawnLine(data);
    if (!image.Write(data.bytes())) return -3;
    scanLines += kGlyphRows + 1;
  }
  return image.Finish(scanLines) ? 0 : -3;
}

}  // namespace vz::fax
