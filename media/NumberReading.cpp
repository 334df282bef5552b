/*
 * Turns the text of a number, sum of money, digit string, date or time into the list of word codes
 * to be spoken in turn. NumberWords picks the reader by type and language. Chinese readings build
 * their integers in ChineseInteger, which collects codes from the ones digit upwards in LowToHigh
 * and then turns and tidies them in SpeakingOrder; English ones use EnglishInteger. Both integer
 * functions give an empty list for zero, so each caller decides whether "0" is said. No state is
 * kept between calls.
 */
#include "media/NumberReading.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vz {

namespace {

using Words = std::vector<std::string>;

// Texts longer than this are read as "0".
constexpr size_t kMaxNumberText = 19;
// The position units reach up to the 12th digit (hundreds of billions).
constexpr size_t kMaxUnitDigits = 12;
// A date or time group keeps at most this many digits.
constexpr size_t kMaxGroupDigits = 40;

// Position units from the ones digit upwards.
const char* const kUnits[kMaxUnitDigits] = {"", "shi", "bai", "qian", "wan", "shi",
                                            "bai", "qian", "yyi", "shi", "bai", "qian"};

bool IsBigUnit(const std::string& w) { return w == "wan" || w == "yyi"; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
std::string Digit(int d) { return std::string(1, static_cast<char>('0' + d)); }

void Append(Words& to, const Words& from) { to.insert(to.end(), from.begin(), from.end()); }

// The codes from the ones digit upwards, zeros handled as a run: the lowest
// zero of a run says "0" (with its unit when that is wan or yyi; nothing at
// the ones position); higher zeros say only a wan or yyi unit.
Words LowToHigh(std::string_view digits) {
  // For "105" this collects 5, 0, bai, 1, which reads 1 bai 0 5 when turned round. The unit goes
  // in before its digit because the list is reversed later.
  Words out;
  bool inZeroRun = false;
  for (size_t p = 0; p < digits.size(); ++p) {
    int d = digits[digits.size() - 1 - p] - '0';
    // p must stay below kMaxUnitDigits; ChineseInteger sends longer numbers elsewhere.
    std::string unit = kUnits[p];
    if (d != 0) {
      if (!unit.empty()) out.push_back(unit);
      out.push_back(Digit(d));
      inZeroRun = false;
      continue;
    }
    if (!inZeroRun && p != 0) out.push_back("0");
    // wan and yyi are kept even at a zero, because they belong to the whole group of digits above
    // them: 100000 needs its wan although that digit is 0.
    if (IsBigUnit(unit)) out.push_back(unit);
    inZeroRun = true;
  }
  return out;
}

// Speaking order: a "1" before "shi" is dropped when at least two codes
// follow it and the code before it is not bai; repeated big units collapse.
Words SpeakingOrder(const Words& low) {
  Words rev(low.rbegin(), low.rend());
  Words out;
  for (size_t i = 0; i < rev.size(); ++i) {
    const std::string& w = rev[i];
    bool oneBeforeShi = w == "1" && i + 1 < rev.size() && rev[i + 1] == "shi";
    // 15 becomes shi 5, while 115 keeps its 1 after bai: 1 bai 1 shi 5. In 110 only one code
    // follows the second 1, so it stays too.
    if (oneBeforeShi && rev.size() - i - 1 >= 2 && (out.empty() || out.back() != "bai")) continue;
    // 100000000 arrives as 1 yyi wan, since the zero at the wan position still left its unit; the
    // wan is dropped.
    if (IsBigUnit(w) && !out.empty() && IsBigUnit(out.back())) continue;
    out.push_back(w);
  }
  // A plain 10 has only one code after its 1, so the loop kept it; here it becomes shi.
  if (out.size() >= 2 && out[0] == "1" && out[1] == "shi") out.erase(out.begin());
  return out;
}

std::string_view LeadingDigits(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  return s.substr(0, n);
}

std::string_view StripBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The integer part (up to the first point) and what follows the point.
struct SplitNumber {
  std::string_view integer;
  std::string_view fraction;
  bool hasPoint = false;
};
SplitNumber Split(std::string_view s) {
  // Only the digits at the start of the integer part count: "12abc" gives 12, and "-5" gives an
  // empty integer.
  size_t point = s.find('.');
  if (point == std::string_view::npos) return {LeadingDigits(s), {}, false};
  return {LeadingDigits(s.substr(0, point)), s.substr(point + 1), true};
}

bool FractionAboveZero(std::string_view fraction) {
  std::string_view d = LeadingDigits(fraction);
  // False for an empty fraction as well, so "5." and "5.00" are both read as plain 5.
  return std::any_of(d.begin(), d.end(), [](char c) { return c != '0'; });
}

// A whole text in Chinese: over-long texts read "0".
Words ChineseIntegerOf(std::string_view text, std::string_view integer) {
  // The length is that of the whole text, point and fraction included, not of the integer part
  // alone.
  if (text.size() > kMaxNumberText) return {"0"};
  return ChineseInteger(integer);
}

// The digits after the point, a further point saying "dian" again.
void AppendPointDigits(Words& out, std::string_view fraction) {
  // "1.2.3" is read 1 dian 2 dian 3; the first other character ends the reading.
  for (char c : fraction) {
    if (IsDigit(c)) out.push_back(Digit(c - '0'));
    else if (c == '.') out.push_back("dian");
    else break;
  }
}

unsigned long long ValueOf(std::string_view digits) {
  unsigned long long v = 0;
  for (char c : digits) {
    // Stops once v has 18 digits, so further digits are ignored and the multiplication cannot
    // overflow.
    if (v > 99999999999999999ULL) break;  // stays far from overflow
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

Words ChineseNumber(std::string_view text) {
  text = StripBlanks(text);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  SplitNumber n = Split(text);
  Words out = ChineseIntegerOf(text, n.integer);
  // The integer is empty for "0" and for "0.5", which is read 0 dian 5.
  if (out.empty()) out.push_back("0");
  if (n.hasPoint && FractionAboveZero(n.fraction)) {
    out.push_back("dian");
    AppendPointDigits(out, n.fraction);
  }
  return out;
}

Words ChineseMoney(std::string_view text) {
  text = StripBlanks(text);
  SplitNumber n = Split(text);
  Words out = ChineseIntegerOf(text, n.integer);
  // Without whole yuan the unit is left out: "0.50" is read 5 jiao.
  if (!out.empty()) out.push_back("yuan");
  static const char* const kFractionUnits[3] = {"jiao", "fen", "li"};
  // At most three places are read, each with its own unit, and zeros are skipped: "12.05" gives
  // shi 2 yuan 5 fen.
  std::string_view digits = LeadingDigits(n.fraction).substr(0, 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '0') continue;
    out.push_back(Digit(digits[i] - '0'));
    out.push_back(kFractionUnits[i]);
  }
  // Reached with nothing to say, as for "0.00" or an empty text.
  if (out.empty()) out = {"0", "yuan"};
  return out;
}

Words EnglishNumber(std::string_view text, bool money) {
  text = StripBlanks(text);
  SplitNumber n = Split(text);
  Words out = EnglishInteger(ValueOf(n.integer));
  if (out.empty()) out.push_back("0");
  std::string_view fraction = LeadingDigits(n.fraction);
  // Money says its fraction even when it is zero: "5.00" is read 5 dian 0 0 yuan as money but 5 as
  // a number.
  if (n.hasPoint && (money ? !fraction.empty() : FractionAboveZero(fraction))) {
    out.push_back("dian");
    for (char c : fraction) out.push_back(Digit(c - '0'));
  }
  if (money) out.push_back("yuan");
  return out;
}

Words DigitString(std::string_view text) {
  Words out;
  for (char c : text) {
    if (IsDigit(c)) out.push_back(Digit(c - '0'));
    else if (c == '.') out.push_back("dian");
  }
  return out;
}

// Up to three groups of digits; any non-digit separates them.
std::vector<std::string> DigitGroups(std::string_view text) {
  std::vector<std::string> groups;
  std::string current;
  for (char c : text) {
    if (IsDigit(c)) {
      if (current.size() < kMaxGroupDigits) current.push_back(c);
      continue;
    }
    // Separators in a row make no empty group. The clear below is needed because a moved-from
    // string has no certain content.
    if (!current.empty()) groups.push_back(std::move(current));
    current.clear();
    // What follows the third group is ignored, so "2024-05-06 10:20" gives 2024, 05 and 06.
    if (groups.size() == 3) return groups;
  }
  if (!current.empty() && groups.size() < 3) groups.push_back(std::move(current));
  return groups;
}

Words IntegerWords(unsigned long long v) { return ChineseInteger(std::to_string(v)); }

bool ChineseDate(std::string_view text, Words* out) {
  std::vector<std::string> groups = DigitGroups(text);
  std::vector<unsigned long long> g;
  for (const std::string& group : groups) g.push_back(ValueOf(group));
  unsigned long long year = 0, month = 0, day = 0;
  // A single group is cut from the right: "20240506" is 2024, 5, 6, and "506" is month 5, day 6
  // without a year.
  if (g.size() == 1 && groups[0].size() > 2) {
    year = g[0] / 10000;
    month = g[0] / 100 % 100;
    day = g[0] % 100;
  } else if (g.size() == 2) {
    month = g[0];
    day = g[1];
  } else if (g.size() == 3) {
    year = g[0];
    month = g[1];
    day = g[2];
  }
  // Group counts that fit no form leave month at 0 and fail here too. Nothing has been added to
  // out yet, so a refused date leaves it empty.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (year > 0) {
    // The year is read digit by digit, with at least two digits: year 5 is said 0 5.
    std::string y = year < 10 ? "0" + std::to_string(year) : std::to_string(year);
    for (char c : y) out->push_back(Digit(c - '0'));
    out->push_back("nian");
  }
  Append(*out, IntegerWords(month));
  out->push_back("yue");
  Append(*out, IntegerWords(day));
  out->push_back("ri");
  return true;
}

bool ChineseTime(std::string_view text, bool clock, Words* out) {
  std::vector<unsigned long long> g;
  for (const std::string& group : DigitGroups(text)) g.push_back(ValueOf(group));
  unsigned long long h = 0, m = 0, s = 0;
  // A single group is cut into pairs from the right: "93005" is 9, 30, 5. Two groups depend on
  // clock: "9:30" is hours and minutes on a clock, minutes and seconds as a duration.
  if (g.size() == 1) {
    h = g[0] / 10000;
    m = g[0] / 100 % 100;
    s = g[0] % 100;
  } else if (g.size() == 2) {
    (clock ? h : m) = g[0];
    (clock ? m : s) = g[1];
  } else if (g.size() == 3) {
    h = g[0];
    m = g[1];
    s = g[2];
  } else {
    return false;
  }
  if (h > 24 || m > 59 || s > 59) return false;
  // A clock time always names hours and minutes, so "9:00" is read 9 dian 0 fen. A duration leaves
  // out those that are zero.
  if (h > 0) Append(*out, IntegerWords(h));
  else if (clock) out->push_back("0");
  if (clock || h > 0) out->push_back(clock ? "dian" : "xiaoshi");
  if (m > 0) Append(*out, IntegerWords(m));
  else if (clock) out->push_back("0");
  if (clock || m > 0) out->push_back("fen");
  // Zero seconds are silent on a clock but said in a duration: "5:00" is read 5 fen 0 miao, which
  // also gives a duration of zero something to say.
  if (s > 0) {
    Append(*out, IntegerWords(s));
    out->push_back("miao");
  } else if (!clock) {
    out->push_back("0");
    out->push_back("miao");
  }
  return true;
}

}  // namespace

std::vector<std::string> ChineseInteger(std::string_view digits) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  // There are no units beyond the 12th digit, so longer numbers are read digit by digit.
  if (digits.size() > kMaxUnitDigits) return DigitString(digits);
  return SpeakingOrder(LowToHigh(digits));
}

std::vector<std::string> EnglishInteger(unsigned long long v) {
  Words out;
  struct Scale {
    unsigned long long size;
    const char* word;
  };
  static const Scale kScales[] = {{1000000000ULL, "billion"}, {1000000ULL, "million"}, {1000ULL, "thousand"}};
  for (const Scale& scale : kScales) {
    // Takes the three digits of this scale: for 1234567 the million gives 1 and the thousand 234.
    // The billions are not cut to three digits, so 5000 billion goes through the recursion as 5
    // thousand billion.
    unsigned long long count = scale.size == 1000000000ULL ? v / scale.size : v % (scale.size * 1000) / scale.size;
    if (count == 0) continue;
    Append(out, EnglishInteger(count));
    out.push_back(scale.word);
  }
  unsigned long long r = v % 1000;
  if (r / 100 > 0) {
    out.push_back(std::to_string(r / 100));
    out.push_back("hundred");
    // 105 is read 1 hundred and 5; without hundreds, as in 1005, there is no "and".
    if (r % 100 > 0) out.push_back("and");
  }
  unsigned long long t = r % 100;
  // Values up to 20 are one word; above that tens and ones are split, 47 into 40 and 7, while 30
  // stays one word.
  if (t >= 1 && t <= 20) {
    out.push_back(std::to_string(t));
  } else if (t > 20) {
    out.push_back(std::to_string(t / 10 * 10));
    if (t % 10 != 0) out.push_back(std::to_string(t % 10));
  }
  return out;
}

bool NumberWords(std::string_view text, int type, bool english, std::vector<std::string>* words) {
  // Cleared first because the date and time readers add to the list instead of replacing it.
  words->clear();
  switch (type) {
    case kReadNumber:
      *words = english ? EnglishNumber(text, false) : ChineseNumber(text);
      return true;
    case kReadMoney:
      *words = english ? EnglishNumber(text, true) : ChineseMoney(text);
      return true;
    case kReadDigits:
      *words = DigitString(text);
      return !words->empty();
    // Dates and times are read in Chinese only; with english set they fail and words stays empty.
    case kReadDate:
      return !english && ChineseDate(text, words);
    case kReadClock:
    case kReadDuration:
      return !english && ChineseTime(text, type == kReadClock, words);
    default:
      return false;
  }
}

}  // namespace vz
