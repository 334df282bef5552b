// Encoding built-ins: texts of the system code page to and from percent
// encoding, Base64, UTF-8, UTF-7 and UTF-16LE.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/TagBuiltin.h"
#include "engine/builtins/CoreBuiltins.h"
#include "platform/CodePage.h"

namespace vz {

namespace {

enum Mode { kUtf8 = 1, kUtf7 = 2, kPercent = 3, kBase64 = 4 };

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '!'..'$', '&'..'*' and ','..'~' pass; '%', '+', blanks, controls and bytes
// from 0x7f on are escaped.
bool PassesPercent(unsigned char c) {
  return (c >= '!' && c <= '$') || (c >= '&' && c <= '*') || (c >= ',' && c <= '~');
}

std::string PercentEncode(std::string_view in) {
  std::string out;
  for (unsigned char c : in) {
    if (PassesPercent(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' not followed by two hexadecimal digits stays as it is rather than
// swallowing the bytes after it.
std::string PercentDecode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    int hi = in[i] == '%' && i + 2 < in.size() ? HexValue(in[i + 1]) : -1;
    int lo = hi >= 0 ? HexValue(in[i + 2]) : -1;
    if (lo < 0) {
      out += in[i];
      continue;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string Base64Encode(std::string_view in) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                 static_cast<unsigned char>(in[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(n >> shift) & 63];
  }
  size_t rest = in.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

int Base64Value(char c) {
  const char* at = c ? std::char_traits<char>::find(kBase64Alphabet, 64, c) : nullptr;
  return at ? static_cast<int>(at - kBase64Alphabet) : -1;
}

// Nothing for a length that is not a multiple of 4, a byte outside the
// alphabet, or padding anywhere but at the end.
std::optional<std::string> Base64Decode(std::string_view in) {
  if (in.size() % 4) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < in.size(); i += 4) {
    bool last = i + 4 == in.size();
    int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      int v = k >= 4 - pad ? 0 : Base64Value(in[i + k]);
      if (v < 0) return std::nullopt;
      n = n << 6 | static_cast<uint32_t>(v);
    }
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>(n >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

// text in, mode in, out; the byte counts are those the Windows conversions
// report: UTF-8 and UTF-7 with the terminating zero, UTF-16 in bytes.
class TagStrToUnicode final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (Arg(2).isConst) return -100;
    std::string text = TextFormArg(0);
    if (text.empty()) {
      Arg(2).SetText("");
      return 0;
    }
    std::string out;
    int32_t r = Encode(IntArg(1), text, out);
    Arg(2).SetText(out);
    return r;
  }

 private:
  static int32_t Encode(int32_t mode, const std::string& text, std::string& out) {
    switch (mode) {
      case kPercent: out = PercentEncode(text); return static_cast<int32_t>(out.size());
      case kBase64: out = Base64Encode(text); return static_cast<int32_t>(out.size());
      case kUtf8: SystemToCodeSet(text, "UTF-8", out); return static_cast<int32_t>(out.size() + 1);
      case kUtf7: SystemToCodeSet(text, "UTF-7", out); return static_cast<int32_t>(out.size() + 1);
      default: SystemToCodeSet(text, "UTF-16LE", out); return static_cast<int32_t>(out.size());
    }
  }
};

// mode in, source in, out.
class TagUnicodeToStr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::string source = TextFormArg(1);
    std::optional<std::string> out = Decode(IntArg(0), source);
    if (!out) return -1;
    Arg(2).SetText(*out);
    return static_cast<int32_t>(out->size());
  }

 private:
  static std::optional<std::string> Decode(int32_t mode, const std::string& source) {
    std::string out;
    switch (mode) {
      case kPercent: return PercentDecode(source);
      case kBase64: return Base64Decode(source);
      case kUtf8:
      case kUtf7:
        CodeSetToSystem(source, mode == kUtf8 ? "UTF-8" : "UTF-7", out);
        if (!out.empty()) return out;
        [[fallthrough]];  // nothing came out: the bytes were UTF-16LE after all
      default:
        // An odd last byte is half a code unit and is dropped.
        CodeSetToSystem(std::string_view(source).substr(0, source.size() & ~size_t{1}), "UTF-16LE", out);
        return out;
    }
  }
};

const TagBuiltinEntry kEncodingBuiltins[] = {
    {"StrToUnicode(", Make<TagStrToUnicode>},
    {"UnicodeToStr(", Make<TagUnicodeToStr>},
};

}  // namespace

void RegisterEncodingBuiltins() { RegisterBuiltins(kEncodingBuiltins); }

}  // namespace vz
