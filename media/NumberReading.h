// Number reading: the word files that speak a number, an amount of money, a
// digit string, a date, a clock time or a duration, in Chinese or English.
// Pure functions; any thread may call them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vz {

enum NumberType {
  kReadNumber = 0, kReadMoney = 1, kReadDigits = 2, kReadDate = 3, kReadClock = 4, kReadDuration = 5,
};

// The word names (file names without directory and extension) for the text
// read as `type`. Returns false when there is nothing to say: an unknown
// type, an invalid date or time, or a date or time in English.
bool NumberWords(std::string_view text, int type, bool english, std::vector<std::string>* words);

// The Chinese reading of a digit string (an integer part): "12345" gives
// 1 wan 2 qian 3 bai 4 shi 5; empty for zero.
std::vector<std::string> ChineseInteger(std::string_view digits);

// The English reading of an integer: 1234567 gives
// 1 million 2 hundred and 30 4 thousand 5 hundred and 60 7; empty for zero.
std::vector<std::string> EnglishInteger(unsigned long long v);

}  // namespace vz
