// Word sequences of number reading, with every worked example.
#include <gtest/gtest.h>

#include "media/NumberReading.h"

namespace vz {
namespace {

// One row of the table. The type picks the reading: 0 number, 1 money, 2 digit string, 3 date, 4
// clock time, 5 duration. The same text can therefore have several rows: "0:05" is "0 dian 5 fen"
// as type 4 but "5 miao" as type 5.
struct Reading {
  const char* text;
  int type;
  bool english;
  const char* words;  // blank-separated; "-" when there is nothing to say
};

// Puts a blank before every word but the first. No words give an empty string, which is not "-",
// so success without words cannot pass for a refusal.
std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(NumberReading, WordSequences) {
  // Chinese numbers are read in groups of four digits: 120000 is 12 times wan, hence "shi 2 wan".
  // A leading 1 before shi is dropped in 15 but kept in 110, and a run of zeros inside a number is
  // said once, so 1005 is "1 qian 0 5". A fraction of zeros vanishes from a plain number, while
  // 3.140 keeps its last zero.
  const Reading cases[] = {
      // Chinese integers
      {"10", 0, false, "shi"},
      {"15", 0, false, "shi 5"},
      {"20", 0, false, "2 shi"},
      {"105", 0, false, "1 bai 0 5"},
      {"110", 0, false, "1 bai 1 shi"},
      {"1005", 0, false, "1 qian 0 5"},
      {"2010", 0, false, "2 qian 0 1 shi"},
      {"9012", 0, false, "9 qian 0 shi 2"},
      {"12345", 0, false, "1 wan 2 qian 3 bai 4 shi 5"},
      {"120000", 0, false, "shi 2 wan"},
      {"100010000", 0, false, "1 yyi 0 1 wan"},
      {"1000000000", 0, false, "shi yyi"},
      {"100005000", 0, false, "1 yyi 0 5 qian"},
      {"0", 0, false, "0"},
      {"007", 0, false, "7"},
      {"3.140", 0, false, "3 dian 1 4 0"},
      {"3.000", 0, false, "3"},
      {"0.5", 0, false, "0 dian 5"},
      {"1.2.3", 0, false, "1 dian 2 dian 3"},
      {"12345678901234567890", 0, false, "0"},
      // money
      {"12.345", 1, false, "shi 2 yuan 3 jiao 4 fen 5 li"},
      {"5.05", 1, false, "5 yuan 5 fen"},
      {"0.5", 1, false, "5 jiao"},
      {"0", 1, false, "0 yuan"},
      {" 100", 1, false, "1 bai yuan"},
      // digit strings, both languages
      {"10.5a7", 2, false, "1 0 dian 5 7"},
      {"10.5a7", 2, true, "1 0 dian 5 7"},
      {"abc", 2, false, "-"},
      // dates
      {"2014-10-01", 3, false, "2 0 1 4 nian shi yue 1 ri"},
      {"20141001", 3, false, "2 0 1 4 nian shi yue 1 ri"},
      {"12/25", 3, false, "shi 2 yue 2 shi 5 ri"},
      {"5-1-2", 3, false, "0 5 nian 1 yue 2 ri"},
      {"2014-13-01", 3, false, "-"},
      {"2014-10-32", 3, false, "-"},
      {"2014-10-01", 3, true, "-"},
      // clock times and durations
      {"0:05", 4, false, "0 dian 5 fen"},
      {"0:05", 5, false, "5 miao"},
      {"1:00", 5, false, "1 fen 0 miao"},
      {"13:20:05", 4, false, "shi 3 dian 2 shi fen 5 miao"},
      {"2:00:00", 5, false, "2 xiaoshi 0 miao"},
      {"123005", 4, false, "shi 2 dian 3 shi fen 5 miao"},
      {"25:00", 4, false, "-"},
      {"10:60", 4, false, "-"},
      {"1:2:60", 5, false, "-"},
      {"1:00", 4, true, "-"},
      // unknown type
      {"5", 7, false, "-"},
      // English
      {"115", 0, true, "1 hundred and 15"},
      {"1234567", 0, true, "1 million 2 hundred and 30 4 thousand 5 hundred and 60 7"},
      {"0", 0, true, "0"},
      {"20", 0, true, "20"},
      {"3000000005", 0, true, "3 billion 5"},
      {"3.140", 0, true, "3 dian 1 4 0"},
      {"3.000", 0, true, "3"},
      {"3.000", 1, true, "3 dian 0 0 0 yuan"},
      {"12", 1, true, "12 yuan"},
  };
  for (const Reading& c : cases) {
    // A fresh list for each row, so no words carry over from the row before.
    std::vector<std::string> words;
    bool said = NumberWords(c.text, c.type, c.english, &words);
    // The return value alone decides on "-"; whatever a refused text may have left in the list is
    // ignored.
    std::string got = said ? Joined(words) : "-";
    EXPECT_EQ(got, c.words) << "text '" << c.text << "' type " << c.type << (c.english ? " English" : "");
  }
}

}  // namespace
}  // namespace vz
