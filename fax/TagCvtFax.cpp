#include "fax/TagCvtFax.h"

#include "fax/ReadWholeFile.h"

namespace vz::fax {

namespace {

// Scan lines shorter than this are filled: at least 180 bits of data and
// fill before the 12-bit end-of-line, 24 bytes per line.
constexpr size_t kMinLineBits = 180;

unsigned Le16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

// One colour's code of a record: length at `lengthAt`, bits at `bitsAt`.
bool ReadCode(std::string_view record, size_t lengthAt, size_t bitsAt, TagFaxCode& code) {
  unsigned length = Le16(record, lengthAt);
  if (length == 0 || length > kMaxCodeBits) return false;
  code = {};
  for (unsigned i = 0; i < length; ++i) code.bits = code.bits << 1 | (record[bitsAt + i] != 0 ? 1U : 0U);
  code.length = static_cast<int>(length);
  return true;
}

}  // namespace

void TagBitWriter::Put(uint32_t bits, int length) {
  for (int i = length - 1; i >= 0; --i) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if (bits >> i & 1U) bytes_.back() |= static_cast<uint8_t>(1U << (bitCount_ % 8));
    ++bitCount_;
  }
}

void TagBitWriter::PutZeros(int count) {
  for (int i = 0; i < count; ++i) Put(0, 1);
}

bool TagCvtFax::Load(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) && Parse(bytes);
}

bool TagCvtFax::Parse(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  size_t count = Le16(bytes, 0);
  if (count < static_cast<size_t>(kCodes) || bytes.size() < 2 + (count + 1) * kCodeRecordSize) return false;
  auto record = [&](size_t i) { return bytes.substr(2 + i * kCodeRecordSize, kCodeRecordSize); };
  constexpr size_t kWhiteLength = 2, kBlackLength = 4, kWhiteBits = 6, kBlackBits = 6 + kMaxCodeBits;
  for (int i = 0; i < kCodes; ++i) {
    if (!ReadCode(record(i), kWhiteLength, kWhiteBits, codes_[0][i]) ||
        !ReadCode(record(i), kBlackLength, kBlackBits, codes_[1][i]))
      return false;
  }
  return ReadCode(record(count), kWhiteLength, kWhiteBits, endOfLine_);
}

void TagCvtFax::PutRun(int run, bool black, TagBitWriter& out) const {
  const auto& codes = codes_[black ? 1 : 0];
  if (run >= kMakeUpStep) {
    const TagFaxCode& makeUp = codes[kTerminatingCodes - 1 + run / kMakeUpStep];
    out.Put(makeUp.bits, makeUp.length);
  }
  const TagFaxCode& terminating = codes[run % kMakeUpStep];
  out.Put(terminating.bits, terminating.length);
}

void TagCvtFax::CodeLine(std::span<const uint8_t, kLineBytes> line, TagBitWriter& out) const {
  auto pixel = [&](int x) { return (line[static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1) != 0; };
  size_t start = out.bitCount();
  bool black = false;
  for (int x = 0; x < kLinePixels;) {
    int end = x;
    while (end < kLinePixels && pixel(end) == black) ++end;
    PutRun(end - x, black, out);
    x = end;
    black = !black;
  }
  // A line that ends in black has no closing white run: the decoder counts
  // pixels, so the next code is the end-of-line.
  size_t bits = out.bitCount() - start;
  size_t filled = bits < kMinLineBits ? kMinLineBits : bits + (12 - bits % 8) % 8;
  out.PutZeros(static_cast<int>(filled - bits));
  out.Put(endOfLine_.bits, endOfLine_.length);
}

}  // namespace vz::fax
