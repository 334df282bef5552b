// Conversion, string and time built-ins, run through their registered rows.
#include <climits>
#include <ctime>

#include "engine/TagMapObject.h"
#include "tests/engine/BuiltinKit.h"

namespace vz::test {
namespace {

using namespace std::string_literals;

// One call: the arguments, the expected result and the expected value of
// one out-argument (NULL in `out` means the argument keeps its value 0).
struct Case {
  const char* name;
  std::vector<Value> args;
  int32_t result;
  // Position in args of the variable checked after the call; a negative value skips that check.
  // For built-ins that edit their first argument in place it is 0.
  int outIndex;
  Value out;
};

// Builds the failure label from the built-in's name and its arguments, so that a failing row can
// be told from others with the same name.
std::string Describe(const Case& c) {
  std::string s = c.name;
  for (const Value& v : c.args) {
    BuiltinKit kit;
    s += " " + kit.Of(v)->ToText(true);
  }
  return s;
}

// A new kit for each row keeps values written by one call from reaching the next. The variables
// are kept in args because the built-in writes its results into them and they are read back
// afterwards.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    BuiltinKit kit;
    std::vector<TagVar*> args = kit.Args(c.args);
    // Names include the opening parenthesis, so "Len(" is the key and "Len" is not.
    EXPECT_EQ(kit.Run(c.name, args), c.result) << Describe(c);
    if (c.outIndex >= 0) {
      if (std::holds_alternative<std::monostate>(c.out)) {
        ExpectValue(*args[c.outIndex], int32_t{0}, Describe(c) + " (out untouched)");
      } else {
        ExpectValue(*args[c.outIndex], c.out, Describe(c));
      }
    }
  }
}

TEST(ConversionBuiltins, TypeIntFloatLen) {
  const std::string hex = "0x1F";
  RunCases({
      {"Type(", {Value{}, 0}, 0, 1, 0},
      {"Type(", {"a"s, 0}, 1, 1, 1},
      {"Type(", {5, 0}, 2, 1, 2},
      {"Type(", {2.5, 0}, 3, 1, 3},
      {"Int(", {hex, 0}, 31, 1, 31},
      {"Int(", {"0X1f"s, 0}, 31, 1, 31},
      {"Int(", {"0xFFFFFFFF"s, 0}, -1, 1, -1},
      {"Int(", {"0x"s, 0}, 0, 1, 0},
      {"Int(", {"12abc"s, 0}, 12, 1, 12},
      {"Int(", {3.9, 0}, 3, 1, 3},
      {"Int(", {-3.9, 0}, -3, 1, -3},
      {"Int(", {1e300, 0}, 0, 1, 0},
      {"Int(", {Value{}, 0}, 0, 1, 0},
      {"Float(", {"1,234.5"s, 0}, 1234, 1, 1234.5},
      {"Float(", {"-2.75"s, 0}, -2, 1, -2.75},
      // Only the first 80 bytes are read: the trailing 5 is beyond them.
      {"Float(", {"1" + std::string(79, '0') + "5", 0}, 0, 1, 1e79},
      {"Float(", {7, 0}, 7, 1, 7.0},
      {"Strlen(", {"abc"s, 0}, 3, 1, 3},
      {"Strlen(", {"a\0b"s, 0}, 3, 1, 3},
      {"Strlen(", {5, 0}, 4, 1, 4},
      {"Len(", {""s, 0}, 0, 1, 0},
      {"Len(", {2.5, 0}, 4, 1, 4},
      {"Hex(", {255, 0, 0}, 0, 2, "ff"s},
      {"Hex(", {255, 4, 0}, 0, 2, "00ff"s},
      {"Hex(", {-1, 0, 0}, 0, 2, "ffffffff"s},
      {"Hex(", {"0x10"s, 0, 0}, 0, 2, "0"s},
  });
}

// Continues the type codes 0 to 3 of the previous test with 4 for a dictionary and 5 for a
// function.
TEST(ConversionBuiltins, TypeOfDictionaryAndFunction) {
  BuiltinKit kit;
  TagVar* d = kit.Dict();
  TagTelBasic f;
  TagVar* fn = kit.Null();
  fn->SetFunction(&f);
  EXPECT_EQ(kit.Run("Type(", {d, kit.Out()}), 4);
  EXPECT_EQ(kit.Run("Type(", {fn, kit.Out()}), 5);
  // For a dictionary, Len counts entries; the kit's dictionary starts with two.
  EXPECT_EQ(kit.Run("Len(", {d, kit.Out()}), 2);
}

// The integer returned by Run would lose the fraction, so the full value also goes to the result
// variable. When the caller passes none, it lands in the script's _retVal instead.
TEST(ConversionBuiltins, FloatAlsoFillsResultVariable) {
  BuiltinKit kit;
  TagVar* result = kit.Out();
  kit.Run("Float(", {kit.Text("2.5"), kit.Out()}, result);
  ExpectValue(*result, 2.5, "Float result");
  kit.Run("Float(", {kit.Text("1.5"), kit.Out()});
  ExpectValue(*kit.script.RetVal(), 1.5, "Float into _retVal");
}

// The arguments are value, width, precision and output. A negative width aligns to the left, so 7
// with -5 and 1 gives "7.0" and two blanks. A text value is copied unchanged, embedded zero byte
// included, whatever the width and precision say.
TEST(ConversionBuiltins, StrFormatsWithIntegerFields) {
  std::vector<Case> cases = {
      {"Str(", {3.14159, 0, 2, 0}, 0, 3, "3.14"s},
      {"Str(", {7, 5, 1, 0}, 0, 3, "  7.0"s},
      {"Str(", {7, -5, 1, 0}, 0, 3, "7.0  "s},
      {"Str(", {"a\0b"s, 9, 9, 0}, 0, 3, "a\0b"s},
      {"Str(", {Value{}, 0, 2, 0}, 0, 3, "0.00"s},
      // A text's integer field is its length + 1: width 5 here.
      {"Str(", {7, "abcd"s, 1, 0}, 0, 3, "  7.0"s},
  };
  RunCases(cases);
}

// Script values reach the formatter directly, so extreme ones must be limited. A width of INT_MAX
// yields 4096 characters with the digit in the last one. For the precision only an upper bound of
// 2000 characters is checked, not the exact cap.
TEST(ConversionBuiltins, StrCapsHugeWidthAndPrecision) {
  BuiltinKit kit;
  TagVar* out = kit.Out();
  EXPECT_EQ(kit.Run("Str(", {kit.Int(1), kit.Int(INT_MAX), kit.Int(0), out}), 0);
  EXPECT_EQ(out->text().size(), 4096u);
  EXPECT_EQ(out->text().back(), '1');
  EXPECT_EQ(kit.Run("Str(", {kit.Float(1.5), kit.Int(0), kit.Int(INT_MAX), out}), 0);
  EXPECT_EQ(out->text().substr(0, 4), "1.50");
  EXPECT_LT(out->text().size(), 2000u);
  TagVar* result = kit.Out();
  kit.Run("Str(", {kit.Int(2), kit.Int(0), kit.Int(0), kit.Out()}, result);
  ExpectValue(*result, "2"s, "Str result variable");
}

// Positions count from 0 and differ from keys: position 1 holds key 5. Success returns the
// position itself, a position past the end returns -2, and a first argument that is no dictionary
// returns -1.
TEST(ConversionBuiltins, GetMapItemByPosition) {
  BuiltinKit kit;
  TagVar* d = kit.Dict();
  TagVar* key = kit.Out();
  TagVar* value = kit.Out();
  EXPECT_EQ(kit.Run("GetMapItem(", {d, kit.Int(1), key, value}), 1);
  ExpectValue(*key, int32_t{5}, "key");
  ExpectValue(*value, "five"s, "value");
  EXPECT_EQ(kit.Run("GetMapItem(", {d, kit.Int(2), key, value}), -2);
  EXPECT_EQ(kit.Run("GetMapItem(", {kit.Int(3), kit.Int(0), key, value}), -1);
  // The dictionary variable as its own value out-argument.
  EXPECT_EQ(kit.Run("GetMapItem(", {d, kit.Int(0), key, d}), 0);
  // The entry's text has to outlive the dictionary here, since storing the value replaces the
  // variable the entry was read from.
  ExpectValue(*d, "zero"s, "dictionary replaced by its entry");
}

TEST(ConversionBuiltins, RandFollowsThePerThreadGenerator) {
  BuiltinKit kit;
  // The expected numbers hold only for this seed and with no other draw on this thread between
  // seeding and the loop.
  SeedRand(1);
  std::vector<int32_t> seen;
  for (int i = 0; i < 3; ++i) {
    TagVar* out = kit.Out();
    int32_t r = kit.Run("Rand(", {out});
    EXPECT_EQ(out->intField(), r);
    seen.push_back(r);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{346, 130, 10982}));
}

// The start counts from 0 and the length is cut to what remains, so 2 and 100 on "abcdef" give
// "cdef". A start at or past the end, a negative start or length, or a value that is no text
// returns -2 and sets the output to an empty text. The rows with INT_MAX twice would overflow a
// 32-bit sum of start and length.
TEST(StringBuiltins, SubstrCutsBytes) {
  RunCases({
      {"Substr(", {"abcdef"s, 2, 100, 0}, 0, 3, "cdef"s},
      {"Substr(", {"abcdef"s, 0, 2, 0}, 0, 3, "ab"s},
      {"Substr(", {"a\0bc"s, 1, 2, 0}, 0, 3, "\0b"s},
      {"Substr(", {"abc"s, 1, INT_MAX, 0}, 0, 3, "bc"s},
      {"Substr(", {"abc"s, 3, 1, 0}, -2, 3, ""s},
      {"Substr(", {"abc"s, INT_MAX, INT_MAX, 0}, -2, 3, ""s},
      {"Substr(", {"abc"s, -1, 2, 0}, -2, 3, ""s},
      {"Substr(", {"abc"s, 1, -5, 0}, -2, 3, ""s},
      {"Substr(", {123, 0, 2, 0}, -2, 3, ""s},
  });
  BuiltinKit kit;
  TagVar* s = kit.Text("hello");
  // Source and result are the same variable, so the piece must be taken before the result is
  // stored.
  kit.Run("Substr(", {s, kit.Int(1), kit.Int(3), kit.Out()}, s);
  ExpectValue(*s, "ell"s, "Substr into its own text");
}

// A constant is refused with -1 and a value that is no text with -2, both without a change. Trim
// removes blanks and tabs at the two ends only, so the blank inside "ab c" stays, and a text of
// nothing else becomes empty.
TEST(StringBuiltins, InPlaceEdits) {
  struct Edit {
    const char* name;
    Value text;
    bool constant;
    int32_t result;
    // Compared only when the variable holds a text, so rows with numbers leave it blank.
    std::string after;
  };
  const std::vector<Edit> edits = {
      {"Trim(", " \t ab c\t  "s, false, 0, "ab c"},
      {"Trim(", " \t "s, false, 0, ""},
      {"Trim(", " a "s, true, -1, " a "},
      {"Trim(", 5, false, -2, ""},
      {"Upper(", "abc xyZ 1"s, false, 0, "ABC XYZ 1"},
      {"Lower(", "ABC xyZ\0Q"s, false, 0, "abc xyz\0q"s},
      {"Upper(", "abc"s, true, -1, "abc"},
      {"Lower(", 2.5, false, -2, ""},
  };
  for (const Edit& e : edits) {
    BuiltinKit kit;
    TagVar* v = kit.Of(e.text);
    // Set after the value is stored, so constant and ordinary rows can be built the same way.
    v->isConst = e.constant;
    EXPECT_EQ(kit.Run(e.name, {v}), e.result) << e.name << v->ToText(true);
    if (v->IsText()) {
      EXPECT_EQ(v->text(), e.after) << e.name;
    }
  }
}

// Case is changed by character in the current code page, not by byte. In UTF-8, é (c3 a9) becomes
// É (c3 89), while the Chinese characters have no case and stay. Each code page is set in its own
// block, so the first scope has ended before the second begins.
TEST(StringBuiltins, CaseOfMultiByteTexts) {
  BuiltinKit kit;
  {
    CodePageScope utf8("UTF-8");
    TagVar* v = kit.Text("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xce\xb1");  // café 中文 α
    EXPECT_EQ(kit.Run("Upper(", {v}), 0);
    EXPECT_EQ(v->text(), "CAF\xc3\x89 \xe4\xb8\xad\xe6\x96\x87 \xce\x91");
    EXPECT_EQ(kit.Run("Lower(", {v}), 0);
    EXPECT_EQ(v->text(), "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xce\xb1");
    TagVar* broken = kit.Text("a\xff\xe4z");  // not UTF-8: those bytes stay
    kit.Run("Upper(", {broken});
    EXPECT_EQ(broken->text(), "A\xff\xe4Z");
  }
  {
    // GBK 中文 and 乤 (0x81 0x61): a trail byte in the range of 'a' must not
    // be upper-cased on its own.
    CodePageScope gbk("GBK");
    // The final 0x61 belongs to the character begun by 0x81. Only the first two bytes are letters
    // of their own, so only they change.
    TagVar* v = kit.Text("ab\xd6\xd0\xce\xc4\x81\x61");
    EXPECT_EQ(kit.Run("Upper(", {v}), 0);
    EXPECT_EQ(v->text(), "AB\xd6\xd0\xce\xc4\x81\x61");
  }
}

// Asc takes an offset from 0; an offset equal to the length reads the terminating zero, and one
// beyond it returns -1. Chr uses the low byte, so 0x141 gives "A", yet it returns the number it
// was given. The searches return positions from 1, with 0 for not found, while the start of
// StrstrEx counts from 0: from 3 in "hello" it finds the l at offset 3 and returns 4.
TEST(StringBuiltins, BytesAndSearches) {
  RunCases({
      {"Asc(", {"abc"s, 0, 0}, 97, 2, 97},
      {"Asc(", {"abc"s, 3, 0}, 0, 2, 0},
      {"Asc(", {"\xff"s, 0, 0}, 255, 2, 255},
      {"Asc(", {"abc"s, 4, 0}, -1, 2, Value{}},
      {"Asc(", {"abc"s, -1, 0}, -1, 2, Value{}},
      {"Asc(", {97, 0, 0}, -1, 2, Value{}},
      {"Chr(", {65, 0}, 65, 1, "A"s},
      {"Chr(", {0x141, 0}, 0x141, 1, "A"s},
      {"Chr(", {0, 0}, 0, 1, ""s},
      {"Chr(", {255, 0}, 255, 1, "\xff"s},
      {"Strstr(", {"hello"s, "l"s, 0}, 3, 2, 3},
      {"Strstr(", {"hello"s, "z"s, 0}, 0, 2, 0},
      {"Strstr(", {"a\0b"s, "b"s, 0}, 3, 2, 3},
      {"Strstr(", {12345, "3"s, 0}, 0, 2, 0},
      {"StrstrEx(", {"hello"s, 3, "l"s, 0}, 4, 3, 4},
      {"StrstrEx(", {"hello"s, 0, "lo"s, 0}, 4, 3, 4},
      {"StrstrEx(", {"hello"s, 5, "l"s, 0}, 0, 3, 0},
      {"StrstrEx(", {"hello"s, 6, "l"s, 0}, 0, 3, Value{}},
      {"StrstrEx(", {"hello"s, -1, "l"s, 0}, 0, 3, Value{}},
      {"StrstrEx(", {5, 0, "5"s, 0}, 0, 3, Value{}},
  });
  BuiltinKit kit;
  TagVar* result = kit.Out();
  kit.Run("Chr(", {kit.Int(66), kit.Out()}, result);
  ExpectValue(*result, "B"s, "Chr result variable");
}

// A length of 0 or below compares the whole texts; a positive one compares that many bytes. The
// terminating zero may be included: "ab" can be compared over 3 bytes, but "a" cannot and returns
// -2, as does a value that is no text. Null equals an empty text.
TEST(StringBuiltins, StrcmpWholeAndLength) {
  struct Cmp {
    Value a, b;
    int32_t length, ignoreCase;
    int sign;  // -1, 0, 1, or -2 for the failure code
  };
  const std::vector<Cmp> cases = {
      {"abc"s, "abd"s, 0, 0, -1},  {"abd"s, "abc"s, 0, 0, 1},   {"ABC"s, "abc"s, 0, 1, 0},
      {"ABC"s, "abc"s, 0, 0, -1},  {"abc"s, "ab"s, 0, 0, 1},    {"ab"s, "abc"s, -3, 0, -1},
      {"a\0x"s, "a\0y"s, 0, 0, -1}, {"abcX"s, "abcY"s, 3, 0, 0}, {"ABcX"s, "abcY"s, 3, 1, 0},
      {"ab"s, "abc"s, 3, 0, -1},   {"a"s, "abc"s, 3, 0, -2},    {5, "abc"s, 2, 0, -2},
      {Value{}, ""s, 0, 0, 0},
  };
  for (const Cmp& c : cases) {
    BuiltinKit kit;
    int32_t r = kit.Run("Strcmp(", {kit.Of(c.a), kit.Of(c.b), kit.Int(c.length), kit.Int(c.ignoreCase)});
    // Only the sign of an ordinary comparison is fixed, and -2 may be such a result too. It
    // therefore counts as the failure code only in rows that expect failure; otherwise results
    // fold to -1, 0 or 1.
    int got = r == -2 && c.sign == -2 ? -2 : (r > 0) - (r < 0);
    EXPECT_EQ(got, c.sign) << kit.Of(c.a)->ToText(true) << " vs " << kit.Of(c.b)->ToText(true) << " length "
                           << c.length;
  }
}

// Replstr overwrites bytes and never changes the length in these rows: offset 5 with 2 bytes would
// end at 7 in a text of 6, so it is refused with -2 and nothing is written. A longer source is cut
// to the count. Repeatstr takes a text or the low byte of a number, so 0x142 repeats "B", and it
// refuses a count whose result would be too large.
TEST(StringBuiltins, ReplstrAndRepeatstr) {
  RunCases({
      {"Replstr(", {"abcdef"s, 1, 2, "XY"s}, 0, 0, "aXYdef"s},
      {"Replstr(", {"abcdef"s, 4, 2, "XYZ"s}, 0, 0, "abcdXY"s},
      // The source's terminating zero may be copied in as the last byte.
      {"Replstr(", {"abcdef"s, 1, 2, "X"s}, 0, 0, "aX\0def"s},
      {"Replstr(", {"abcdef"s, 1, 3, "X"s}, -2, 0, "abcdef"s},
      {"Replstr(", {"abcdef"s, 5, 2, "XY"s}, -2, 0, "abcdef"s},
      {"Replstr(", {"abcdef"s, -1, 2, "XY"s}, -2, 0, "abcdef"s},
      {"Replstr(", {"abcdef"s, 0, 0, "XY"s}, -2, 0, "abcdef"s},
      {"Replstr(", {"abcdef"s, 0, 1, 7}, -2, 0, "abcdef"s},
      {"Replstr(", {"abcdef"s, INT_MAX, INT_MAX, "XY"s}, -2, 0, "abcdef"s},
      {"Replstr(", {12, 0, 1, "X"s}, -2, 0, 12},
      {"Repeatstr(", {0, "ab"s, 3}, 0, 0, "ababab"s},
      {"Repeatstr(", {0, 65, 3}, 0, 0, "AAA"s},
      {"Repeatstr(", {0, 0x142, 2}, 0, 0, "BB"s},
      {"Repeatstr(", {0, "a\0"s, 2}, 0, 0, "a\0a\0"s},
      {"Repeatstr(", {0, "ab"s, 0}, -2, 0, Value{}},
      {"Repeatstr(", {0, ""s, 3}, -2, 0, Value{}},
      {"Repeatstr(", {0, "ab"s, INT_MAX}, -2, 0, Value{}},
  });
  BuiltinKit kit;
  EXPECT_EQ(kit.Run("Replstr(", {kit.Const("abc"), kit.Int(0), kit.Int(1), kit.Text("X")}), -1);
  EXPECT_EQ(kit.Run("Repeatstr(", {kit.Const("abc"), kit.Text("X"), kit.Int(2)}), -1);
  TagVar* self = kit.Text("abcd");
  // Source and target are the same variable: its first two bytes are written over its last two.
  EXPECT_EQ(kit.Run("Replstr(", {self, kit.Int(2), kit.Int(2), self}), 0);
  EXPECT_EQ(self->text(), "abab");
}

// A blank as separator treats a run of blanks and tabs as one break. Other separators break at
// every occurrence and keep empty pieces, so "b::::c" split by "::" gives "b", "" and "c". An
// empty separator leaves the text whole, and an argument that is no text gives a count of 0.
TEST(StringBuiltins, AnlyStrSplits) {
  struct Split {
    Value text, sep;
    std::vector<std::string> pieces;
  };
  const std::vector<Split> cases = {
      {"a  b\tc"s, " "s, {"a", "b", "c"}},
      {"a \t b"s, " "s, {"a", "b"}},
      {"a,,b"s, ","s, {"a", "", "b"}},
      {",a,"s, ","s, {"", "a", ""}},
      {"a::b::::c"s, "::"s, {"a", "b", "", "c"}},
      {"a\tb c"s, "\t"s, {"a", "b c"}},
      {"abc"s, ""s, {"abc"}},
      {""s, ","s, {""}},
      {"a,b"s, 1, {}},
      {5, ","s, {}},
  };
  for (const Split& c : cases) {
    BuiltinKit kit;
    TagVar* m = kit.Dict();  // keys 0 and 5 to begin with
    TagVar* text = kit.Of(c.text);
    int32_t n = kit.Run("AnlyStr(", {text, kit.Of(c.sep), m});
    ASSERT_EQ(n, static_cast<int32_t>(c.pieces.size())) << text->ToText(true);
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(BuiltinKit::Item(*m, i), c.pieces[i]) << i;
    // Pieces are stored under keys from 0 upward, so this holds for rows of up to five pieces; a
    // sixth would take key 5.
    EXPECT_EQ(BuiltinKit::Item(*m, 5), "five") << "other entries stay";
  }
}

TEST(TimeBuiltins, AfterDaysDateSteps) {
  // 400 years of 365 days make 146000, plus 97 leap days: 100 multiples of four, less four
  // centuries, plus the one divisible by 400. Stepping by this number must return to the same
  // month and day 400 years away.
  const int32_t kCycle = 146097;  // days in 400 Gregorian years
  RunCases({
      {"AfterDaysDate(", {20240228, 1, 0}, 20240229, 2, "20240229"s},
      {"AfterDaysDate(", {20230228, 1, 0}, 20230301, 2, "20230301"s},
      {"AfterDaysDate(", {20240101, -1, 0}, 20231231, 2, "20231231"s},
      {"AfterDaysDate(", {20231231, 1, 0}, 20240101, 2, "20240101"s},
      {"AfterDaysDate(", {20000228, 1, 0}, 20000229, 2, "20000229"s},
      {"AfterDaysDate(", {19000228, 1, 0}, 19000301, 2, "19000301"s},
      {"AfterDaysDate(", {20240301, -1, 0}, 20240229, 2, "20240229"s},
      {"AfterDaysDate(", {21000301, -1, 0}, 21000228, 2, "21000228"s},
      {"AfterDaysDate(", {"20240228"s, 1, 0}, 20240229, 2, "20240229"s},
      {"AfterDaysDate(", {20240101, 366, 0}, 20250101, 2, "20250101"s},
      {"AfterDaysDate(", {20250101, -366, 0}, 20240101, 2, "20240101"s},
      {"AfterDaysDate(", {20240101, 0, 0}, 20240101, 2, "20240101"s},
      {"AfterDaysDate(", {20240101, kCycle - 1, 0}, 24231231, 2, "24231231"s},
      {"AfterDaysDate(", {20240101, 2 * kCycle + 1, 0}, 28240102, 2, "28240102"s},
      {"AfterDaysDate(", {20240229, -kCycle, 0}, 16240229, 2, "16240229"s},
      // Unvalidated dates: day 45 of February runs on into March.
      {"AfterDaysDate(", {20230245, 1, 0}, 20230301, 2, "20230301"s},
      {"AfterDaysDate(", {20231301, -1, 0}, 20231231, 2, "20231231"s},
  });
  BuiltinKit kit;
  TagVar* out = kit.Out();
  // The year has seven digits here, so yyyymmdd no longer fits in 32 bits. Only the text is
  // checked, not the returned integer.
  kit.Run("AfterDaysDate(", {kit.Int(20240101), kit.Int(INT_MAX), out});
  EXPECT_EQ(out->text(), "58816340711");
  kit.Run("AfterDaysDate(", {kit.Int(20240101), kit.Int(INT_MIN), out});
  EXPECT_EQ(out->text(), "-58775870622");
}

// Today's yyyymmdd; two readings around the call let a midnight pass.
int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 1 become 20240301.
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

TEST(TimeBuiltins, ClockReadings) {
  BuiltinKit kit;
  int32_t before = Today();
  TagVar* y = kit.Out();
  TagVar* m = kit.Out();
  TagVar* d = kit.Out();
  TagVar* t = kit.Out();
  TagVar* w = kit.Out();
  int32_t date = kit.Run("Datetime(", {y, m, d, t, w});
  int32_t after = Today();
  EXPECT_TRUE(date == before || date == after) << date;
  // Compares the date with the parts from the same call, so it holds whichever day the clock gave.
  EXPECT_EQ(date, y->intField() * 10000 + m->intField() * 100 + d->intField());
  ASSERT_EQ(t->text().size(), 6u);
  EXPECT_GE(w->intField(), 0);
  EXPECT_LE(w->intField(), 6);

  // A date of 0 stands for today, and adding 0 days returns it unchanged.
  int32_t today = kit.Run("AfterDaysDate(", {kit.Int(0), kit.Int(0), kit.Out()});
  EXPECT_TRUE(today == before || today == Today()) << today;

  TagVar* tick = kit.Out();
  int32_t ticks = kit.Run("GetTick(", {tick});
  EXPECT_EQ(ticks, tick->intField());

  // Both readings are held in 64 bits so the difference cannot overflow, and a minute of tolerance
  // absorbs a slow run.
  int64_t now = std::time(nullptr);
  int64_t seconds = kit.Run("Time(", {});
  EXPECT_LE(std::abs(seconds - now), 60);
}

// The third argument set to 1 selects UTC, so the expected texts do not depend on the machine's
// time zone: 3661 seconds are one hour, one minute and one second. 511 bytes still fit, while 600
// give an empty text with result 0. A format that is no text returns -1.
TEST(TimeBuiltins, GetDateStrFormats) {
  RunCases({
      {"GetDateStr(", {"%Y-%m-%d %T"s, 0, 1, 0}, 0, 3, "1970-01-01 00:00:00"s},
      {"GetDateStr(", {"[%T]"s, 3661, 1, 0}, 0, 3, "[01:01:01]"s},
      {"GetDateStr(", {"%Y%m%d"s, 1709294400, 1, 0}, 0, 3, "20240301"s},
      {"GetDateStr(", {""s, 0, 1, 0}, 0, 3, ""s},
      // Longer than 511 bytes: nothing rather than a cut text.
      {"GetDateStr(", {std::string(600, 'x'), 0, 1, 0}, 0, 3, ""s},
      {"GetDateStr(", {std::string(511, 'x'), 0, 1, 0}, 0, 3, std::string(511, 'x')},
      {"GetDateStr(", {5, 0, 1, 0}, -1, 3, Value{}},
  });
  BuiltinKit kit;
  TagVar* out = kit.Out();
  // A null time means now. Reading it as 0 would give 1970 and fail the next check.
  EXPECT_EQ(kit.Run("GetDateStr(", {kit.Text("%Y"), kit.Null(), kit.Int(0), out}), 0);
  EXPECT_GE(std::atoi(out->text().c_str()), 2024);
}

// MakeTime reads its fields as local time, and GetDateStr with a third argument of 0 writes local
// time, so the zone cancels out and the test passes in any of them.
TEST(TimeBuiltins, MakeTimeRoundTripsThroughLocalTime) {
  BuiltinKit kit;
  auto make = [&](int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
    return kit.Run("MakeTime(", {kit.Int(y), kit.Int(mo), kit.Int(d), kit.Int(h), kit.Int(mi), kit.Int(s)});
  };
  auto local = [&](int32_t t, const char* format) {
    TagVar* out = kit.Out();
    kit.Run("GetDateStr(", {kit.Text(format), kit.Int(t), kit.Int(0), out});
    return out->text();
  };
  EXPECT_EQ(local(make(2024, 3, 1, 12, 34, 56), "%Y%m%d%H%M%S"), "20240301123456");
  // Year, month and day of 0 or below are today's.
  int32_t t = make(0, -1, 0, 8, 0, 0);
  // The hour is still taken as given when the date parts are replaced by today's.
  EXPECT_EQ(local(t, "%H%M%S"), "080000");
  EXPECT_EQ(std::atoi(local(t, "%Y%m%d").c_str()), Today());
  // Signed 32-bit seconds end in January 2038. The row after it checks that huge fields also end
  // in -1 instead of wrapping to some valid time.
  EXPECT_EQ(make(2100, 1, 1, 0, 0, 0), -1);  // beyond 32 bits
  EXPECT_EQ(make(INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX), -1);
}

}  // namespace
}  // namespace vz::test
