// Clock and calendar built-ins: the local date and time, the tick counter,
// date stepping, seconds since 1970 and formatted dates.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "engine/TagBuiltin.h"
#include "engine/builtins/CoreBuiltins.h"
#include "platform/Clock.h"

namespace vz {

namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

std::string Format(const char* format, int a, int b, int c) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, a, b, c);
  return std::string(buf, n > 0 ? std::min<size_t>(n, sizeof buf - 1) : 0);
}

class TagDatetime final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::tm tm = LocalNow();
    int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
    Arg(0).SetInt(year);
    Arg(1).SetInt(month);
    Arg(2).SetInt(tm.tm_mday);
    Arg(3).SetText(Format("%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec));
    Arg(4).SetInt(tm.tm_wday);
    return year * 10000 + month * 100 + tm.tm_mday;
  }
};

class TagGetTick final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t t = static_cast<int32_t>(TickMs());
    Arg(0).SetInt(t);
    return t;
  }
};

// A calendar date as yyyymmdd splits it, unvalidated: month 0 or 13 and day
// 45 are stepped through like any other (a month outside 1..12 has 31 days).
struct Date {
  int64_t year;
  int month;
  int day;

  static bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
  int MonthLength() const {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && Leap(year) ? 29 : kDays[month - 1];
  }
  bool Valid() const { return month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(); }

  void Forward() {
    if (++day <= MonthLength()) return;
    day = 1;
    if (++month > 12 || month < 1) {
      month = 1;
      ++year;
    }
  }
  void Backward() {
    if (--day >= 1) return;
    if (--month < 1) {
      month = 12;
      --year;
    } else if (month > 12) {
      month = 12;
    }
    day = MonthLength();
  }
};

// Steps day by day; 400 Gregorian years are exactly 146097 days, so a valid
// date skips whole cycles and a count of two billion days stays quick.
class TagAfterDaysDate final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    Date d = Start();
    int64_t days = IntArg(1);
    bool forward = days > 0;
    int64_t steps = forward ? days : -days;
    constexpr int64_t kCycleDays = 146097;
    while (steps > 0) {
      if (steps >= kCycleDays && d.Valid()) {
        d.year += forward ? 400 : -400;
        steps -= kCycleDays;
        continue;
      }
      forward ? d.Forward() : d.Backward();
      --steps;
    }
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%lld%02d%02d", static_cast<long long>(d.year), d.month, d.day);
    Arg(2).SetText(std::string(buf, n > 0 ? n : 0));
    return static_cast<int32_t>(d.year * 10000 + d.month * 100 + d.day);
  }

 private:
  Date Start() const {
    int32_t v = IntArg(0);
    if (v <= 0) {
      std::tm tm = LocalNow();
      return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    }
    return {v / 10000, (v / 100) % 100, v % 100};
  }
};

class TagTime final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override { return static_cast<int32_t>(std::time(nullptr)); }
};

// strftime output is at most 511 bytes; a longer one, or a format that
// yields nothing, gives the empty text.
class TagGetDateStr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0)) return -1;
    std::string format = TextArg(0);
    if (size_t at = format.find("%T"); at != std::string::npos) format.replace(at, 2, "%H:%M:%S");
    std::time_t t = Arg(1).type() == kNull ? std::time(nullptr) : static_cast<std::time_t>(IntArg(1));
    std::tm tm{};
    bool ok = IntArg(2) ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
    char buf[512];
    size_t n = ok ? std::strftime(buf, sizeof buf, format.c_str(), &tm) : 0;
    Arg(3).SetText(std::string(buf, n));
    return 0;
  }
};

// Fields of 0 or below for year, month or day take today's; the system
// decides daylight saving time.
class TagMakeTime final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::tm now = LocalNow();
    std::tm tm{};
    int64_t year = IntArg(0);
    tm.tm_year = year > 0 ? static_cast<int>(year - 1900) : now.tm_year;
    tm.tm_mon = IntArg(1) > 0 ? IntArg(1) - 1 : now.tm_mon;
    tm.tm_mday = IntArg(2) > 0 ? IntArg(2) : now.tm_mday;
    tm.tm_hour = IntArg(3);
    tm.tm_min = IntArg(4);
    tm.tm_sec = IntArg(5);
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) || t < INT32_MIN || t > INT32_MAX) return -1;
    return static_cast<int32_t>(t);
  }
};

const TagBuiltinEntry kTimeBuiltins[] = {
    {"Datetime(", Make<TagDatetime>},   {"GetTick(", Make<TagGetTick>},
    {"AfterDaysDate(", Make<TagAfterDaysDate>}, {"Time(", Make<TagTime>},
    {"GetDateStr(", Make<TagGetDateStr>}, {"MakeTime(", Make<TagMakeTime>},
};

}  // namespace

void RegisterTimeBuiltins() { RegisterBuiltins(kTimeBuiltins); }

}  // namespace vz
