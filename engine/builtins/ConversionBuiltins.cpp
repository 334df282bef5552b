// Conversion built-ins: type codes, integers, floats, number texts, lengths,
// dictionary entries by position and pseudo-random numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/TagBuiltin.h"
#include "engine/builtins/CoreBuiltins.h"

namespace vz {

namespace {

// Truncates toward zero and keeps the low 32 bits, as the to-integer rule
// does; a NaN or a value beyond 64 bits (where the conversion is undefined)
// gives 0, the low half of what the processor's conversion yields there.
int32_t TruncToInt(double v) {
  if (!(std::fabs(v) < 9.2e18)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(v));
}

// Field widths and precisions beyond these only pad; capping them keeps a
// script's typo from asking snprintf for gigabytes. 340 digits hold any
// double's integer part.
constexpr int kMaxWidth = 4096;
constexpr int kMaxPrecision = 1024;

int Clamp(int v, int limit) { return std::clamp(v, -limit, limit); }

// snprintf into a string sized by a first measuring call.
template <class... A>
std::string Printf(const char* format, A... a) {
  int n = std::snprintf(nullptr, 0, format, a...);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, a...);
  s.resize(static_cast<size_t>(n));
  return s;
}

class TagType final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t t = Arg(0).type();
    Arg(1).SetInt(t);
    return t;
  }
};

// Texts starting "0x" are hexadecimal; floats truncate toward zero.
class TagInt final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t v = Value();
    Arg(1).SetInt(v);
    return v;
  }

 private:
  int32_t Value() const {
    const TagVar& a = Arg(0);
    if (a.type() == kFloat) return TruncToInt(a.floatField());
    const std::string& t = a.text();
    if (a.type() == kString && t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      return static_cast<int32_t>(std::strtoul(t.c_str() + 2, nullptr, 16));
    }
    return a.ToInt();
  }
};

// Thousands separators are dropped so that "1,234.5" reads as 1234.5.
class TagFloat final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    double v = Value();
    Arg(1).SetFloat(v);
    ResultVar().SetFloat(v);
    return TruncToInt(v);
  }

 private:
  double Value() const {
    if (!IsText(0)) return FloatArg(0);
    const std::string& t = TextArg(0);
    std::string digits;
    for (char c : std::string_view(t).substr(0, 80)) {
      if (c != ',') digits += c;
    }
    return std::strtod(digits.c_str(), nullptr);
  }
};

class TagStr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    SetTextValue(3, Text());
    return 0;
  }

 private:
  std::string Text() const {
    const TagVar& a = Arg(0);
    if (a.type() == kString || a.type() == kMap) return a.ToText();
    double v = a.type() == kInt || a.type() == kFloat ? a.ToFloat() : 0;
    int width = Clamp(Arg(1).intField(), kMaxWidth);
    int precision = Clamp(Arg(2).intField(), kMaxPrecision);
    return width ? Printf("%*.*f", width, precision, v) : Printf("%.*f", precision, v);
  }
};

class TagStrlen final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t n = Arg(0).Length();
    Arg(1).SetInt(n);
    return n;
  }
};

class TagHex final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    unsigned v = static_cast<uint32_t>(IntArg(0));
    int width = Clamp(IntArg(1), kMaxWidth);
    Arg(2).SetText(width ? Printf("%0*x", width, v) : Printf("%x", v));
    return 0;
  }
};

class TagGetMapItem final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    // The dictionary is held by a reference of our own and the entry read
    // into temporaries: an out-argument may be the dictionary variable
    // itself, and overwriting it must not free the dictionary mid-read.
    TagVar dict;
    dict.Assign(Arg(0));
    TagVar key;
    TagVar value;
    int32_t r = dict.EntryAt(IntArg(1), &key, &value);
    if (r >= 0) {
      Arg(2).Assign(key);
      Arg(3).Assign(value);
    }
    return r;
  }
};

thread_local uint32_t randSeed = 1;

class TagRand final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t v = NextRand();
    Arg(0).SetInt(v);
    return v;
  }
};

const TagBuiltinEntry kConversionBuiltins[] = {
    {"Type(", Make<TagType>},     {"Int(", Make<TagInt>},       {"Float(", Make<TagFloat>},
    {"Str(", Make<TagStr>},       {"Strlen(", Make<TagStrlen>}, {"Len(", Make<TagStrlen>},
    {"Hex(", Make<TagHex>},       {"GetMapItem(", Make<TagGetMapItem>},
    {"Rand(", Make<TagRand>},
};

}  // namespace

void SeedRand(uint32_t seed) { randSeed = seed; }

int32_t NextRand() {
  randSeed = randSeed * 22695477u + 1u;
  return static_cast<int32_t>((randSeed >> 16) & 32767u);
}

void RegisterConversionBuiltins() { RegisterBuiltins(kConversionBuiltins); }

}  // namespace vz
