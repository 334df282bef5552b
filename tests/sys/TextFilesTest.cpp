// Handle-based script files and the shared append files.
#include <gtest/gtest.h>

#include <regex>

#include "SysScript.h"
#include "engine/ScriptLimits.h"
#include "sys/TextFiles.h"

namespace vz::test {
namespace {

// Checks two ways for scripts to use text files. Handle files belong to one script: FileOpen gives
// a number, the read, write and seek calls take it, and the files close with the script at the
// latest. Append files are shared and found by path; they stay open between appends until they are
// closed by name or have been idle too long. Most tests go through a script, while mode letters,
// entry layout and idle time are tested on the C++ functions directly.
TEST(FileHandles, CountUpAndAreNeverReused) {
  TempDir dir;
  WriteFile(dir / "a.txt", "x");
  // The failed open sets h to -1 and uses up no number, so the first good one is 0. After handle 0
  // is closed the next open gives 2, so an old number cannot reach a newer file.
  SysScript s(dir, R"(h = 0;
m = FileOpen("@D/missing.txt", "r", h);
mh = h;
a = FileOpen("@D/a.txt", "r", h);
b = FileOpen("@D/a.txt", "r", h);
FileClose(0);
c = FileOpen("@D/a.txt", "r", h);
e = FileOpen("@D/a.txt", "", h);
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("m"), -1);
  EXPECT_EQ(s.Int("mh"), -1);
  EXPECT_EQ(s.Int("a"), 0);
  EXPECT_EQ(s.Int("b"), 1);
  EXPECT_EQ(s.Int("c"), 2);
  EXPECT_EQ(s.Int("e"), -1);
}

TEST(FileHandles, ModeLetters) {
  struct Case {
    const char* mode;
    const char* before;  // file content before; nullptr: no file
    const char* write;
    const char* after;   // nullptr: the open fails
  };
  // "r+" and "+" write over the start and keep the rest, so "old" becomes "Nld". "rw" empties the
  // file as "w" does, and "r" does not create a missing file.
  const Case cases[] = {
      {"w", "old", "new", "new"},        {"a", "old", "+1", "old+1"}, {"a+", "old", "+1", "old+1"},
      {"r+", "old", "N", "Nld"},         {"wb", nullptr, "new", "new"}, {"r", nullptr, "x", nullptr},
      {"+", "abc", "Z", "Zbc"},          {"rw", "old", "n", "n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.before) WriteFile(dir / "f.txt", c.before);
    auto f = TTextFileRead::Open(dir / "f.txt", c.mode);
    ASSERT_EQ(f != nullptr, c.after != nullptr) << c.mode;
    if (!f) continue;
    f->Write(c.write);
    // Closing the file first makes sure that everything written is on disk before it is read back.
    f.reset();
    EXPECT_EQ(ReadFile(dir / "f.txt"), c.after) << c.mode;
  }
}

TEST(FileHandles, ReadingLines) {
  TempDir dir;
  std::string longLine(9000, 'x');
  WriteFile(dir / "lines.txt", "one\r\n\ntwo\rthree\nlast");
  WriteFile(dir / "long.txt", longLine + "\n");
  // The end of the file gives -1 and an empty line gives 0, so a reading loop must test for -1.
  // FileSeek to 0 makes the file readable again after its end was reached, and FileReadLines then
  // finds the same four lines, with index 3 the last.
  SysScript s(dir, R"(h = 0;
FileOpen("@D/lines.txt", "r", h);
l = "";
n1 = FileReadLine(h, l);
l1 = l;
n2 = FileReadLine(h, l);
n3 = FileReadLine(h, l);
l3 = l;
n4 = FileReadLine(h, l);
l4 = l;
n5 = FileReadLine(h, l);
l5 = l;
FileSeek(h, 0);
all = 0;
na = FileReadLines(h, all);
all3 = all[3];
g = 0;
FileOpen("@D/long.txt", "r", g);
k1 = FileReadLine(g, l);
k2 = FileReadLine(g, l);
k3 = FileReadLine(g, l);
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("n1"), 3);
  EXPECT_EQ(s.Text("l1"), "one");
  EXPECT_EQ(s.Int("n2"), 0);
  // A lone CR ends the text but not the line.
  EXPECT_EQ(s.Text("l3"), "two");
  EXPECT_EQ(s.Text("l4"), "last");
  EXPECT_EQ(s.Int("n4"), 4);
  EXPECT_EQ(s.Int("n5"), -1);
  EXPECT_EQ(s.Text("l5"), "");
  EXPECT_EQ(s.Int("na"), 4);
  EXPECT_EQ(s.Text("all3"), "last");
  // 8191 characters at most: the rest of a long line reads as the next line.
  EXPECT_EQ(s.Int("k1"), 8191);
  // The remaining 809 characters; the line break is not counted.
  EXPECT_EQ(s.Int("k2"), 9000 - 8191);
  EXPECT_EQ(s.Int("k3"), -1);
}

TEST(FileHandles, MapLinesKeepsTheLaterNumber) {
  TempDir dir;
  WriteFile(dir / "m.txt", "a\nb\na\n");
  SysScript s(dir, R"(h = 0;
FileOpen("@D/m.txt", "r", h);
m = 0;
n = FileMapLines(h, m);
ma = m["a"];
mb = m["b"];
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("n"), 4);
  EXPECT_EQ(s.Int("ma"), 3);
  EXPECT_EQ(s.Int("mb"), 2);
}

TEST(FileHandles, ReadWriteSeekAndValues) {
  TempDir dir;
  std::string big(3000, 'b');
  WriteFile(dir / "big.bin", big);
  // A length of 0 reads everything up to the end. In out.txt the writes give "ab122.5"; reading 2
  // from offset 1 gives "b1" and leaves the position at 3, so "Z" replaces the first 2. C streams
  // need repositioning between a read and a write, and the script gets by without doing it.
  SysScript s(dir, R"(h = 0;
FileOpen("@D/big.bin", "r", h);
d = "";
nall = FileRead(h, 0, d);
FileSeek(h, 10);
d5 = "";
n5 = FileRead(h, 5, d5);
w = 0;
FileOpen("@D/out.txt", "w+", w);
FileWrite(w, "ab");
FileWrite(w, 12);
FileWrite(w, 2.5);
FileSeek(w, 1);
x = "";
FileRead(w, 2, x);
FileWrite(w, "Z");
FileCloseAll();
gone = "keep";
ng = FileRead(w, 0, gone);
nl = FileReadLine(77, gone);
nw = FileWrite(77, "x");
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("nall"), 3000);
  EXPECT_EQ(s.Text("d"), big);
  EXPECT_EQ(s.Int("n5"), 5);
  EXPECT_EQ(s.Text("x"), "b1");
  EXPECT_EQ(ReadFile(dir / "out.txt"), "ab1Z2.5");
  // An unknown or closed handle gives 0 from both reads and empties the variable, so 0 from
  // FileReadLine can mean an empty line or a bad handle.
  EXPECT_EQ(s.Int("ng"), 0);
  EXPECT_EQ(s.Int("nl"), 0);
  EXPECT_EQ(s.Text("gone"), "");
  EXPECT_EQ(s.Int("nw"), 0);
}

// A file larger than one text may be is not read into memory: FileRead
// gives -1 and leaves the variable as it was.
TEST(FileHandles, ReadingMoreThanTheTextLimitFails) {
  TempDir dir;
  WriteFile(dir / "big.bin", std::string(5000, 'b'));
  TagScriptLimits limits;
  // Below the file's 5000 bytes but above the 100 of the second read, so only the first one hits
  // the limit.
  limits.textBytes = 4096;
  SetScriptLimits(limits);
  SysScript s(dir, R"(h = 0;
FileOpen("@D/big.bin", "r", h);
d = "kept";
nall = FileRead(h, 0, d);
part = "";
npart = FileRead(h, 100, part);
)");
  ASSERT_TRUE(s.Run());
  // The limits outlive the script, so the defaults are put back for the tests that follow.
  SetScriptLimits(TagScriptLimits{});
  EXPECT_EQ(s.Int("nall"), -1);
  EXPECT_EQ(s.Text("d"), "kept");
  EXPECT_EQ(s.Int("npart"), 100) << "a read within the limit goes on where the failed one stopped";
}

TEST(FileHandles, BackslashPathsAndClosingWithTheScript) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // The doubled backslashes are single ones in the script's text, and FileOpen takes them as path
  // separators. FileClose is left out on purpose.
  SysScript s(dir, R"(h = 0;
FileOpen("@D\\sub\\w.txt", "w", h);
FileWrite(h, "kept");
)");
  ASSERT_TRUE(s.Run());
  s.End();  // the script's files close with it
  EXPECT_EQ(ReadFile(dir / "sub/w.txt"), "kept");
}

// ---- shared append files ----

TEST(TextFileAppend, EntryFormats) {
  struct Case {
    int32_t mode;
    const char* pattern;
  };
  // Mode 0 writes the bare text, 1 adds a line break, 2 puts the time in front and 3 adds the line
  // number in brackets. A mode above the range, such as 9, is treated as 3.
  const Case cases[] = {
      {0, "hi"},
      {1, "hi\n"},
      {2, R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} : hi\n)"},
      {3, R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[7\]: hi\n)"},
      {9, R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[7\]: hi\n)"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(std::regex_match(AppendEntry("hi", c.mode, 7), std::regex(c.pattern))) << c.mode;
  }
}

TEST(TextFileAppend, ScriptAppendsWithItsLineNumber) {
  TempDir dir;
  std::filesystem::create_directory(dir / "logs");
  // The two spellings of the path reach one open file, so a single close is enough and the second
  // finds nothing. A missing directory is not created. Mode 0 ends without a line break, so the
  // third entry follows "42" directly.
  SysScript s(dir, R"(a = TextFileAppend("@D\\logs\\t.log", "first", 1);
TextFileAppend("@D/logs/t.log", 42, 0);
TextFileAppend("@D/logs/t.log", "third", 3);
c1 = TextFileClose("@D/logs/t.log");
c2 = TextFileClose("@D/logs/t.log");
bad = TextFileAppend("@D/no/such/dir.log", "x", 1);
)", 812);
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("a"), 0);
  EXPECT_EQ(s.Int("c1"), 0);
  EXPECT_EQ(s.Int("c2"), -1);
  EXPECT_EQ(s.Int("bad"), -1);
  std::string text = ReadFile(dir / "logs/t.log");
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(first\n42\d{4}-\d\d-\d\d [0-9:.]{12} \[812\]: third\n)"))) << text;
}

TEST(TextFileAppend, IdleFilesCloseAfterTenMinutes) {
  TempDir dir;
  int64_t now = 1000;
  // The clock is passed in and reads `now` by reference, so the test moves time on, in seconds, by
  // changing that variable.
  TTxtAppend files([&now] { return now; });
  ASSERT_EQ(files.Append(dir / "a.log", "a1", 1, 1), 0);
  now += 600;
  ASSERT_EQ(files.Append(dir / "b.log", "b1", 1, 1), 0);
  EXPECT_EQ(files.OpenCount(), 2u) << "600 s idle is not yet closed";
  now += 1;
  // Appending to b.log is what closes the idle a.log, which was last used at 1000 while the clock
  // is now at 1601. At 1600 it was exactly 600 s old and stayed open, so the limit itself does not
  // count as idle.
  ASSERT_EQ(files.Append(dir / "b.log", "b2", 1, 1), 0);
  EXPECT_EQ(files.OpenCount(), 1u) << "a.log idle 601 s";
  EXPECT_EQ(files.Close(dir / "a.log"), -1);
  // Reopened on its next append, appending after what is there.
  ASSERT_EQ(files.Append(dir / "a.log", "a2", 1, 1), 0);
  // Both files are still open here, so an entry must reach the file during Append and not wait for
  // the close.
  EXPECT_EQ(ReadFile(dir / "a.log"), "a1\na2\n");
  EXPECT_EQ(ReadFile(dir / "b.log"), "b1\nb2\n");
}

// A device that refuses every write (as a full disk does): both kinds of
// file report the failure, and the files that can be written still take
// their entries.
TEST(FileWrites, AFullDiskGivesMinusOne) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "SKIPPED: no /dev/full";
  TempDir dir;
  // Opening /dev/full succeeds and only writing to it fails, so FileWrite has to push its bytes
  // out before it returns, or the error would go unseen.
  SysScript s(dir, R"(full = TextFileAppend("/dev/full", "entry", 1);
again = TextFileAppend("/dev/full", "entry", 1);
fine = TextFileAppend("@D/ok.log", "entry", 1);
h = 0;
FileOpen("/dev/full", "w", h);
w = FileWrite(h, "bytes");
wn = FileWrite(h, 42);
g = 0;
FileOpen("@D/ok.txt", "w", g);
wok = FileWrite(g, "bytes");
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("full"), -1);
  EXPECT_EQ(s.Int("again"), -1) << "the failed stream must not be taken for a good one";
  EXPECT_EQ(s.Int("fine"), 0);
  EXPECT_EQ(s.Int("w"), -1);
  EXPECT_EQ(s.Int("wn"), -1);
  EXPECT_EQ(s.Int("wok"), 0);
  // The failures on the device leave the other files alone, and their content is there although
  // the script has not closed them.
  EXPECT_EQ(ReadFile(dir / "ok.log"), "entry\n");
  EXPECT_EQ(ReadFile(dir / "ok.txt"), "bytes");
}

}  // namespace
}  // namespace vz::test
