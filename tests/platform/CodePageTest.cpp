// Conversions and case changes over iconv.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(CodePage, SettingTakesOnlyKnownCodeSets) {
  // The setting is shared by the whole process, so the value found here is kept for comparison and
  // is in force again when the test ends.
  std::string locale = SystemCodePage();
  EXPECT_FALSE(locale.empty());
  EXPECT_FALSE(SetSystemCodePage("NO-SUCH-CODE-PAGE"));
  // A refused name leaves the previous setting in place.
  EXPECT_EQ(SystemCodePage(), locale);
  EXPECT_TRUE(SetSystemCodePage("GBK"));
  EXPECT_EQ(SystemCodePage(), "GBK");
  EXPECT_TRUE(SetSystemCodePage(""));
  EXPECT_EQ(SystemCodePage(), locale);
}

TEST(CodePage, ConversionsKeepWhatConverts) {
  struct Case {
    std::string in;
    const char* from;
    const char* to;
    bool complete;
    std::string out;
  };
  // A byte that cannot be converted is skipped and the rest still comes out: "a\xffz" gives "az"
  // with a false result. A character cut off at the end is dropped in the same way. The 10000
  // letters become 20000 bytes, so the output outgrows the input.
  const std::vector<Case> cases = {
      // The final base64 bits of UTF-7 only come out with the flush.
      {"\xe4\xb8\xad", "UTF-8", "UTF-7", true, "+Ti0-"},
      {"+Ti0-", "UTF-7", "UTF-8", true, "\xe4\xb8\xad"},
      {"\xe4\xb8\xad", "UTF-8", "GBK", true, "\xd6\xd0"},
      {"a\xffz", "UTF-8", "UTF-16LE", false, std::string("a\0z\0", 4)},
      {"a\xe4\xb8", "UTF-8", "UTF-16LE", false, std::string("a\0", 2)},
      {std::string(10000, 'x'), "UTF-8", "UTF-16LE", true, [] {
         std::string s;
         for (int i = 0; i < 10000; ++i) s += std::string("x\0", 2);
         return s;
       }()},
      {"abc", "NO-SUCH", "UTF-8", false, ""},
  };
  for (const Case& c : cases) {
    // The old content must be gone afterwards, even when the code set is unknown and nothing is
    // converted.
    std::string out = "junk";
    EXPECT_EQ(ConvertText(c.in, c.from, c.to, out), c.complete) << c.from << "->" << c.to;
    EXPECT_EQ(out, c.out) << c.from << "->" << c.to;
  }
}

TEST(CodePage, CaseChangeKeepsMultiByteCharacters) {
  ASSERT_TRUE(SetSystemCodePage("UTF-8"));
  // ß has no single capital letter here and stays. The literals are split after \x9f because a hex
  // escape would swallow the following "e" or "E" as another digit.
  EXPECT_EQ(ChangeCase("stra\xc3\x9f" "e \xc3\xa9", true), "STRA\xc3\x9f" "E \xc3\x89");
  EXPECT_EQ(ChangeCase("\xc3\x89\xce\x91Z", false), "\xc3\xa9\xce\xb1z");
  ASSERT_TRUE(SetSystemCodePage("ISO-8859-1"));
  EXPECT_EQ(ChangeCase("\xe9z", true), "\xc9Z");
  // ÿ's capital is not in Latin-1: the byte stays.
  EXPECT_EQ(ChangeCase("\xff", true), "\xff");
  ASSERT_TRUE(SetSystemCodePage(""));
}

}  // namespace
}  // namespace vz
