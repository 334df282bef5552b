/*
 * Checks TagMapCfg on files in a temporary folder: the constructor parses the file, GetInt looks a
 * key up, and Set followed by Write puts the whole map back on disk.
 */
#include "lines/TagMapCfg.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace vz {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(TagMapCfg, ReadsCleanedLines) {
  TempDir dir;
  WriteFile(dir / "FormPos.dat",
            "WinX = 10\n"
            "WinY\t=\t-4 // moved\n"
            "no equals sign\n"
            "// WinWidth = 99\n"
            "GridWid0 = 1 2 4\n"
            "WinX = 30\r\n"
            "Name = abc\n");
  TagMapCfg map(dir / "FormPos.dat");
  EXPECT_EQ(map.Count(), 4);
  struct Case {
    const char* key;
    // A repeated key keeps its last value, so WinX gives 30 and counts once. Blanks go before the
    // number is read, so "1 2 4" becomes 124. Text gives 0, an absent key -1, and case matters.
    int value;
  } cases[] = {{"WinX", 30}, {"WinY", -4}, {"GridWid0", 124}, {"Name", 0}, {"WinWidth", -1}, {"winx", -1}};
  for (const auto& tc : cases) EXPECT_EQ(map.GetInt(tc.key), tc.value) << tc.key;
}

TEST(TagMapCfg, MissingFileGivesAnEmptyMap) {
  TempDir dir;
  TagMapCfg map(dir / "none.dat");
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.GetInt("WinX"), -1);
}

TEST(TagMapCfg, WritesEveryEntryInKeyOrder) {
  TempDir dir;
  WriteFile(dir / "FormPos.dat", "WinY=5\nold=1\n");
  TagMapCfg map(dir / "FormPos.dat");
  map.Set("WinX", "12");
  map.Set("WinY", "7");
  map.Set("GridWid1", "108");
  ASSERT_EQ(map.Write(), 0);
  // Capitals sort before small letters, so old, kept from the loaded file, comes last.
  EXPECT_EQ(ReadFile(dir / "FormPos.dat"), "GridWid1 = 108\nWinX = 12\nWinY = 7\nold = 1\n");
  // What was written reads back the same.
  TagMapCfg again(dir / "FormPos.dat");
  EXPECT_EQ(again.Count(), 4);
  EXPECT_EQ(again.GetInt("WinY"), 7);
}

TEST(TagMapCfg, WriteFailsWhenTheFileCannotBeCreated) {
  TempDir dir;
  TagMapCfg map(dir / "no/such/dir/FormPos.dat");
  map.Set("WinX", "1");
  EXPECT_EQ(map.Write(), -1);
}

}  // namespace
}  // namespace vz
