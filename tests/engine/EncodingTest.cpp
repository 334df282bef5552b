// StrToUnicode and UnicodeToStr in every mode, against UTF-8 and GBK as the
// system code page.
#include "tests/engine/BuiltinKit.h"

namespace vz::test {
namespace {

using namespace std::string_literals;

const std::string kChineseUtf8 = "\xe4\xb8\xad\xe6\x96\x87";  // 中文
// The same two characters as above, in four bytes instead of six.
const std::string kChineseGbk = "\xd6\xd0\xce\xc4";

// One row for either direction: result is the number the built-in returns, out the bytes it must
// leave in the output variable.
struct Encoded {
  const char* codePage;
  Value text;
  int32_t mode;
  int32_t result;
  std::string out;
};

TEST(EncodingBuiltins, StrToUnicodeModes) {
  // Modes 1 and 2 return one more than the bytes written, so six bytes of UTF-8 give 7, but empty
  // input gives 0. The other modes return the exact size: in the second row six characters stay as
  // they are and four become three-character escapes, 6 + 12 = 18. Modes 5 and -1 give UTF-16LE
  // just as 0 does. The s suffix keeps zero bytes inside a literal.
  const std::vector<Encoded> cases = {
      {"UTF-8", "a b"s, 3, 5, "a%20b"},
      {"UTF-8", "!$&*,~%+\x7f\xff"s, 3, 18, "!$&*,~%25%2B%7F%FF"},
      {"UTF-8", "a\0b"s, 3, 5, "a%00b"},
      {"UTF-8", 12, 3, 2, "12"},
      {"UTF-8", "f"s, 4, 4, "Zg=="},
      {"UTF-8", "fo"s, 4, 4, "Zm8="},
      {"UTF-8", "foo"s, 4, 4, "Zm9v"},
      {"UTF-8", "foob"s, 4, 8, "Zm9vYg=="},
      {"UTF-8", "fooba"s, 4, 8, "Zm9vYmE="},
      {"UTF-8", "foobar"s, 4, 8, "Zm9vYmFy"},
      {"UTF-8", "\xff\x00\xfe"s, 4, 4, "/wD+"},
      {"UTF-8", kChineseUtf8, 1, 7, kChineseUtf8},
      {"GBK", kChineseGbk, 1, 7, kChineseUtf8},
      {"UTF-8", kChineseUtf8, 2, 9, "+Ti1lhw-"},
      {"GBK", kChineseGbk, 2, 9, "+Ti1lhw-"},
      {"UTF-8", "ab"s, 0, 4, "a\0b\0"s},
      {"UTF-8", kChineseUtf8, 5, 4, "\x2d\x4e\x87\x65"},
      {"GBK", kChineseGbk, -1, 4, "\x2d\x4e\x87\x65"},
      {"UTF-8", ""s, 1, 0, ""},
      {"UTF-8", ""s, 4, 0, ""},
      // Bytes that are no character of the code page are skipped.
      {"UTF-8", "a\xff"s, 1, 2, "a"},
      {"GBK", "a\x81"s, 0, 2, "a\0"s},
  };
  for (const Encoded& c : cases) {
    CodePageScope cp(c.codePage);
    BuiltinKit kit;
    TagVar* out = kit.Out();
    TagVar* text = kit.Of(c.text);
    EXPECT_EQ(kit.Run("StrToUnicode(", {text, kit.Int(c.mode), out}), c.result)
        << c.codePage << " mode " << c.mode << " " << text->ToText(true);
    EXPECT_EQ(out->text(), c.out) << c.codePage << " mode " << c.mode << " " << text->ToText(true);
  }
  BuiltinKit kit;
  // A constant cannot take the output, and the call returns -100.
  EXPECT_EQ(kit.Run("StrToUnicode(", {kit.Text("a"), kit.Int(3), kit.Const("x")}), -100);
}

TEST(EncodingBuiltins, UnicodeToStrModes) {
  // Here the result is the plain output size in every mode, with nothing added. Malformed escapes
  // such as %zz and a cut-off %4 are copied through unchanged, and mode 7 is read as UTF-16LE like
  // mode 0.
  const std::vector<Encoded> cases = {
      {"UTF-8", "a%20b%41"s, 3, 4, "a bA"},
      {"UTF-8", "%zz%4"s, 3, 5, "%zz%4"},
      {"UTF-8", "%e4%B8%AD"s, 3, 3, "\xe4\xb8\xad"},
      {"UTF-8", "Zm9vYmE="s, 4, 5, "fooba"},
      {"UTF-8", "Zg=="s, 4, 1, "f"},
      {"UTF-8", kChineseUtf8, 1, 6, kChineseUtf8},
      {"GBK", kChineseUtf8, 1, 4, kChineseGbk},
      {"GBK", "+Ti1lhw-"s, 2, 4, kChineseGbk},
      {"UTF-8", "\x2d\x4e\x87\x65"s, 0, 6, kChineseUtf8},
      {"GBK", "\x2d\x4e\x87\x65\x41"s, 7, 4, kChineseGbk},  // odd byte dropped
      // Nothing of this is UTF-8, so it is read as UTF-16LE: U+FFE0.
      {"UTF-8", "\xe0\xff"s, 1, 3, "\xef\xbf\xa0"},
      // A character GBK lacks becomes '?'.
      {"GBK", "a\xf0\x9f\x98\x80"s, 1, 2, "a?"},
  };
  for (const Encoded& c : cases) {
    CodePageScope cp(c.codePage);
    BuiltinKit kit;
    TagVar* out = kit.Out();
    TagVar* text = kit.Of(c.text);
    // The mode comes first here, whereas StrToUnicode takes the text first.
    EXPECT_EQ(kit.Run("UnicodeToStr(", {kit.Int(c.mode), text, out}), c.result)
        << c.codePage << " mode " << c.mode << " " << text->ToText(true);
    EXPECT_EQ(out->text(), c.out) << c.codePage << " mode " << c.mode << " " << text->ToText(true);
  }
}

TEST(EncodingBuiltins, BadBase64LeavesOutUnchanged) {
  // In turn: a length that is no multiple of four, a character outside the alphabet, a single
  // digit that holds too few bits for a byte, data after a padded group, and data after a padding
  // sign.
  for (const char* bad : {"Zg=", "Zm9$", "Z===", "Zg==Zg==", "Zg=a"}) {
    BuiltinKit kit;
    TagVar* out = kit.Text("keep");
    EXPECT_EQ(kit.Run("UnicodeToStr(", {kit.Int(4), kit.Text(bad), out}), -1) << bad;
    EXPECT_EQ(out->text(), "keep") << bad;
  }
}

TEST(EncodingBuiltins, EveryModeRoundTrips) {
  struct Text {
    const char* codePage;
    std::string text;
  };
  // '+' opens an encoded run in UTF-7 and '%' an escape in mode 3, so these samples come back
  // changed if either is passed through unescaped.
  const std::vector<Text> texts = {
      {"UTF-8", "hello, world"},
      {"UTF-8", kChineseUtf8 + " mixed + text/100%"},
      {"GBK", kChineseGbk + " mixed + text/100%"},
      {"GBK", "plain"},
  };
  for (const Text& t : texts) {
    for (int32_t mode : {0, 1, 2, 3, 4}) {
      CodePageScope cp(t.codePage);
      BuiltinKit kit;
      TagVar* encoded = kit.Out();
      TagVar* decoded = kit.Out();
      kit.Run("StrToUnicode(", {kit.Text(t.text), kit.Int(mode), encoded});
      // The size is in bytes of the code page, so the extra one that StrToUnicode returns in modes
      // 1 and 2 must not show up here.
      EXPECT_EQ(kit.Run("UnicodeToStr(", {kit.Int(mode), encoded, decoded}), static_cast<int32_t>(t.text.size()));
      EXPECT_EQ(decoded->text(), t.text) << t.codePage << " mode " << mode;
    }
  }
  // Percent and Base64 carry any bytes, zero bytes included.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The character modes are left out because they skip bytes that form no character, so such a
  // string could not come back whole.
  for (int32_t mode : {3, 4}) {
    BuiltinKit kit;
    TagVar* encoded = kit.Out();
    TagVar* decoded = kit.Out();
    kit.Run("StrToUnicode(", {kit.Text(bytes), kit.Int(mode), encoded});
    kit.Run("UnicodeToStr(", {kit.Int(mode), encoded, decoded});
    EXPECT_EQ(decoded->text(), bytes) << "mode " << mode;
  }
}

}  // namespace
}  // namespace vz::test
