// Every core built-in, with every kind of value in every argument position,
// must return without a crash and without touching memory it does not own
// (this program also runs under AddressSanitizer and UBSan).
#include <climits>

#include "tests/engine/BuiltinKit.h"

namespace vz::test {
namespace {

using namespace std::string_literals;

// Each name is looked up in the keyword table, so it keeps its opening parenthesis. A new built-in
// is tested here only once it is added to this list.
const char* const kRows[] = {
    "Type(",      "Int(",       "Float(",        "Str(",          "Strlen(",     "Len(",      "Substr(",
    "Datetime(",  "GetTick(",   "AfterDaysDate(", "Trim(",        "Upper(",      "Lower(",    "Asc(",
    "Chr(",       "Replstr(",   "Repeatstr(",    "Strstr(",       "StrstrEx(",   "Strcmp(",   "GetMapItem(",
    "Rand(",      "AnlyStr(",   "StrToUnicode(", "UnicodeToStr(", "Hex(",        "Time(",     "GetDateStr(",
    "MakeTime(",  "Ereg(",      "EregRepl(",     "EregSplit(",    "Eval(",       "RunLine(",  "RunNvs(",
    "SetRunNvsEnvt(", "StartTimer(", "StopTimer(", "Assert(",      "IsSysQuit(",  "Sleep(",
};

// The kinds of value tried in each position.
enum Kind { kNullValue, kSmall, kMinInt, kMaxInt, kNegative, kFloatValue, kTextValue, kEmpty, kBinary,
            // kKindCount bounds the loops below and stays last. A new kind goes before it and
            // needs its own case in Make(), or it is made as a function value.
            kDictValue, kFunctionValue, kKindCount };

// Values for one call. function is declared before kit, so it is destroyed after the kit's
// variables that may point to it.
class Values {
 public:
  // The kit owns the variable returned, which stays valid as long as this object.
  TagVar* Make(Kind k) {
    switch (k) {
      case kNullValue: return kit.Null();
      case kSmall: return kit.Int(3);
      case kMinInt: return kit.Int(INT_MIN);
      case kMaxInt: return kit.Int(INT_MAX);
      case kNegative: return kit.Int(-1);
      case kFloatValue: return kit.Float(-2.5);
      case kTextValue: return kit.Text("a, b 1%41:x*");
      case kEmpty: return kit.Text("");
      // The s suffix keeps the zero byte inside the text, which is four bytes long; a plain
      // literal would end after the first.
      case kBinary: return kit.Text("\xff\0\x81%"s);
      case kDictValue: return kit.Dict();
      default: {
        TagVar* f = kit.Null();
        f->SetFunction(&function);
        return f;
      }
    }
  }

  TagTelBasic function;
  BuiltinKit kit;
};

// Runs one call in which the argument at position is of kind at and the others are of kind base.
// Everything is built afresh, so no call sees what an earlier one changed.
void RunAll(const char* row, int argCount, Kind base, int position, Kind at) {
  Values values;
  // A stopped script: Sleep returns at once instead of waiting.
  values.kit.script.runState.stop.store(true);
  std::vector<TagVar*> args;
  for (int i = 0; i < argCount; ++i) args.push_back(values.Make(i == position ? at : base));
  TagVar* result = values.kit.Out();
  // The returned code is ignored, since a built-in may refuse such arguments. The result has a
  // variable of its own, so writing it does not replace an argument.
  values.kit.Run(row, args, result);
  // Every argument is still a well-formed value afterwards.
  for (TagVar* v : args) {
    // A type outside this range would mean an overwritten variable. ToText() then reads the stored
    // value, which lets the sanitizers catch a dangling one.
    EXPECT_GE(v->type(), kNull) << row;
    EXPECT_LE(v->type(), kFunc) << row;
    (void)v->ToText();
  }
}

// With 11 kinds, a built-in of n arguments runs 11 * n * 11 times, so 363 times for three
// arguments. One position differs from the rest at a time; not every mixture is tried.
TEST(BuiltinRobustness, EveryKindInEveryPosition) {
  for (const char* row : kRows) {
    SCOPED_TRACE(row);
    int argCount = TagKeyword::Table().Row(TagKeyword::Table().Position(row)).argCount;
    // With a negative count neither branch below would run, and the row would pass untested.
    ASSERT_GE(argCount, 0);
    for (int base = 0; base < kKindCount; ++base) {
      if (argCount == 0) RunAll(row, 0, Kind(base), 0, Kind(base));
      for (int position = 0; position < argCount; ++position) {
        for (int at = 0; at < kKindCount; ++at) RunAll(row, argCount, Kind(base), position, Kind(at));
      }
    }
  }
}

TEST(BuiltinRobustness, InvalidTextInEveryCodePage) {
  for (const char* cp : {"UTF-8", "GBK", "UTF-16LE", "ISO-8859-1"}) {
    CodePageScope scope(cp);
    for (const char* row : {"Upper(", "Lower("}) {
      BuiltinKit kit;
      // The bytes e4 b8 begin a three-byte UTF-8 character that the space cuts short, and the text
      // ends in a zero byte that counts towards its length.
      TagVar* v = kit.Text("\xff\x81\xe4\xb8 a\0"s);
      EXPECT_EQ(kit.Run(row, {v}), 0) << cp;
    }
    for (int32_t mode = -1; mode <= 5; ++mode) {
      BuiltinKit kit;
      TagVar* out = kit.Out();
      kit.Run("StrToUnicode(", {kit.Text("\xff\x81\xe4\xb8\x00z"s), kit.Int(mode), out});
      // The mode comes first here but second in StrToUnicode. out is used again, so this call
      // finds in it whatever the first one left.
      kit.Run("UnicodeToStr(", {kit.Int(mode), kit.Text("\xff\x81\xe4\xb8+AGE"s), out});
    }
  }
}

}  // namespace
}  // namespace vz::test
