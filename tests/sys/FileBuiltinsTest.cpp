// Files, directories, disk and memory figures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "SysScript.h"
#include "sys/FileSystem.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

// Local time 2024-03-15 12:30:`sec`.
std::time_t LocalNoonThirty(int sec) {
  struct tm t {};
  // tm_year counts from 1900, so 124 is 2024; tm_mon counts from 0, so 2 is March.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_min = 30;
  t.tm_sec = sec;
  // A negative value lets mktime work out whether summer time applies. A fixed 0 would shift the
  // hour in zones that already have it on 15 March.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

void SetMtime(const std::string& path, std::time_t when) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value, with no nanoseconds.
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileTime, TwoSecondResolutionInLocalTime) {
  EXPECT_EQ(FileTimeText(LocalNoonThirty(0)), "20240315 12:30:00");
  // Odd seconds round down to the even one below: 1 becomes 0 and 59 becomes 58.
  EXPECT_EQ(FileTimeText(LocalNoonThirty(1)), "20240315 12:30:00");
  EXPECT_EQ(FileTimeText(LocalNoonThirty(59)), "20240315 12:30:58");
  // Time 0 lies around the start of 1970, yet the text starts at 1980, the earliest date given
  // here.
  EXPECT_EQ(FileTimeText(0), "19800101 00:00:00");
}

TEST(FileMove, Targets) {
  struct Case {
    const char* target;  // script text of the target argument
    int32_t result;
    bool sourceLeft;
    const char* sourceContent;  // when left
    bool targetMade;
  };
  // A text target is a path to move to, with either kind of slash. The number 0 deletes the source
  // and 1 empties it but keeps it; other numbers, whole or not, give -4 and leave the source as it
  // was.
  const Case cases[] = {
      {R"("@D/dst.txt")", 0, false, "", true},
      {R"("@D\\dst.txt")", 0, false, "", true},
      {"0", 0, false, "", false},
      {"1", 0, true, "", false},
      {"2", -4, true, "data", false},
      {"1.5", -4, true, "data", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "src.txt", "data");
    WriteFile(dir / "dst.txt.old", "");
    // The target is pasted in as script source, so a quoted entry arrives as text and a bare one
    // as a number.
    SysScript s(dir, std::string("r = FileMove(\"@D/src.txt\", ") + c.target + ");\n");
    ASSERT_TRUE(s.Run()) << c.target;
    EXPECT_EQ(s.Int("r"), c.result) << c.target;
    EXPECT_EQ(fs::exists(dir / "src.txt"), c.sourceLeft) << c.target;
    if (c.sourceLeft) {
      EXPECT_EQ(ReadFile(dir / "src.txt"), c.sourceContent) << c.target;
    }
    if (c.targetMade) {
      EXPECT_EQ(ReadFile(dir / "dst.txt"), "data") << c.target;
    }
  }
}

TEST(FileMove, ErrorsAndReplacing) {
  TempDir dir;
  WriteFile(dir / "a.txt", "new");
  WriteFile(dir / "b.txt", "old");
  // A missing source gives the positive errno value from FileMove but -4 from FileCopy. Target 1
  // on a missing file creates it empty, and both calls replace a target that already exists.
  SysScript s(dir, R"(r = FileMove("@D/a.txt", "@D/b.txt");
missing = FileMove("@D/none.txt", "@D/c.txt");
del = FileMove("@D/none.txt", 0);
trunc = FileMove("@D/fresh.txt", 1);
c = FileCopy("@D/b.txt", "@D/c.txt");
c2 = FileCopy("@D/b.txt", "@D/c.txt");
cm = FileCopy("@D/none.txt", "@D/d.txt");
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_EQ(ReadFile(dir / "b.txt"), "new");
  EXPECT_EQ(s.Int("missing"), ENOENT);
  EXPECT_EQ(s.Int("del"), ENOENT);
  EXPECT_EQ(s.Int("trunc"), 0);
  EXPECT_TRUE(fs::exists(dir / "fresh.txt"));
  EXPECT_EQ(s.Int("c"), 0);
  EXPECT_EQ(s.Int("c2"), 0);
  EXPECT_EQ(ReadFile(dir / "c.txt"), "new");
  EXPECT_EQ(s.Int("cm"), -4);
}

TEST(FileMove, AcrossFileSystemsCopies) {
  // /dev/shm is a tmpfs on Linux; the test directory usually is not.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  TempDir dir;
  // The process id keeps test programs running at the same time from sharing this file.
  std::string other = "/dev/shm/vz-move-" + std::to_string(::getpid());
  WriteFile(dir / "src.txt", "moved");
  // A rename cannot cross file systems, so here the move has to copy the content and then remove
  // the source.
  EXPECT_EQ(MoveFile(dir / "src.txt", other), 0);
  EXPECT_FALSE(fs::exists(dir / "src.txt"));
  EXPECT_EQ(ReadFile(other), "moved");
  // This file lies outside the TempDir, so the test has to remove it itself.
  fs::remove(other);
}

TEST(FileLenTime, LengthTimeAndErrors) {
  TempDir dir;
  WriteFile(dir / "f.dat", "12345");
  // Set after the write, since writing the content would set the modification time again.
  SetMtime(dir / "f.dat", LocalNoonThirty(0));
  // n and t are checked only after the two failing calls, so their values also show that a failed
  // FileLenTime leaves its output variables alone.
  SysScript s(dir, R"(n = 0;
t = "";
r = FileLenTime("@D\\f.dat", n, t);
w = FileLenTime("@D/*.dat", n, t);
missing = FileLenTime("@D/none", n, t);
notText = FileLenTime(5, n, t);
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_EQ(s.Int("w"), 0);
  EXPECT_EQ(s.Int("n"), 5);
  EXPECT_EQ(s.Text("t"), "20240315 12:30:00");
  EXPECT_EQ(s.Int("missing"), -2);
  EXPECT_EQ(s.Int("notText"), -1);
}

TEST(GetFileList, RegularFilesMatchingThePattern) {
  TempDir dir;
  // Created out of order, so that the expected order of the names comes from sorting and not from
  // creation.
  WriteFile(dir / "b.txt", "bb");
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "c.log", "c");
  WriteFile(dir / "[x].txt", "lit");
  fs::create_directory(dir / "d.txt");
  SetMtime(dir / "a.txt", LocalNoonThirty(0));
  // The three arrays run in parallel, so index 1 is a.txt in each of them. The second listing
  // passes constants for sizes and times, which simply receive nothing, and its names replace the
  // earlier ones.
  SysScript s(dir, R"(names = 0;
sizes = 0;
times = 0;
n = GetFileList("@D/*.txt", names, sizes, times);
n0 = names[0];
n1 = names[1];
n2 = names[2];
s0 = sizes[0];
s2 = sizes[2];
t1 = times[1];
k = GetFileList("@D/?.log", names, 0, "skip");
k0 = names[0];
none = GetFileList("@D/*.none", names, sizes, times);
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("n"), 3) << "the directory d.txt is not listed";
  // "[" comes before the lower-case letters in byte order, so this name is first. It also shows
  // that brackets in a file name are ordinary characters.
  EXPECT_EQ(s.Text("n0"), "[x].txt");
  EXPECT_EQ(s.Text("n1"), "a.txt");
  EXPECT_EQ(s.Text("n2"), "b.txt");
  EXPECT_EQ(s.Int("s0"), 3);
  EXPECT_EQ(s.Int("s2"), 2);
  EXPECT_EQ(s.Text("t1"), "20240315 12:30:00");
  EXPECT_EQ(s.Int("k"), 1);
  EXPECT_EQ(s.Text("k0"), "c.log");
  EXPECT_EQ(s.Int("none"), 0);
}

TEST(Directories, MakeRemoveAndExist) {
  TempDir dir;
  WriteFile(dir / "file", "");
  // e starts at 5 so that both answers, 1 and 0, are seen to be written; it is copied after each
  // call because the next one reuses it. MakeDir makes one level only, so "x/y" fails without "x",
  // and RemoveDir refuses a directory that still has something in it.
  SysScript s(dir, R"(e = 5;
m = MakeDir("@D\\new");
m2 = MakeDir("@D/new");
deep = MakeDir("@D/x/y");
notText = MakeDir(1);
ed = IsDirExist("@D/new", e);
edv = e;
ef = IsDirExist("@D/file", e);
efv = e;
en = IsDirExist("@D/none", e);
env = e;
enot = IsDirExist(3, e);
MakeDir("@D/new/inner");
full = RemoveDir("@D/new");
RemoveDir("@D/new/inner");
empty = RemoveDir("@D/new");
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("m"), 0);
  EXPECT_EQ(s.Int("m2"), -1);
  EXPECT_EQ(s.Int("deep"), -1);
  EXPECT_EQ(s.Int("notText"), -1);
  EXPECT_EQ(s.Int("ed"), 0);
  EXPECT_EQ(s.Int("edv"), 1);
  EXPECT_EQ(s.Int("ef"), 0);
  // An ordinary file sets e to 1 as well: the answer tells whether the path exists.
  EXPECT_EQ(s.Int("efv"), 1);
  // The result tells the cases apart: -2 for a path that is not there, with e set to 0, and -1 for
  // an argument that is not text.
  EXPECT_EQ(s.Int("en"), -2);
  EXPECT_EQ(s.Int("env"), 0);
  EXPECT_EQ(s.Int("enot"), -1);
  EXPECT_EQ(s.Int("full"), -1);
  EXPECT_EQ(s.Int("empty"), 0);
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(Directories, WorkingDirectory) {
  TempDir dir;
  fs::create_directory(dir / "wd");
  fs::path before = fs::current_path();
  SysScript s(dir, R"(r = SetCurWorkDir("@D\\wd");
p = "";
g = GetCurWorkDir(p);
bad = SetCurWorkDir("@D/none");
)");
  // The working directory belongs to the whole process, so it is put back before the first
  // assertion can leave the test early.
  bool ran = s.Run();
  fs::path during = fs::current_path();
  fs::current_path(before);
  ASSERT_TRUE(ran);
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_EQ(s.Int("g"), 0);
  // The system reports the directory with symbolic links resolved, so the expected path is made
  // canonical too.
  EXPECT_EQ(fs::path(s.Text("p")), fs::canonical(dir / "wd"));
  // Read after the failed SetCurWorkDir, so it also shows that a failure does not move the process
  // elsewhere.
  EXPECT_EQ(during, fs::canonical(dir / "wd"));
  EXPECT_EQ(s.Int("bad"), -1);
}

TEST(SystemFigures, DiskSpaceAndMemory) {
  TempDir dir;
  SysScript s(dir, R"(t = 0;
f = 0;
r = GetDiskSpace("@D", t, f);
rc = GetDiskSpace("", t, f);
bad = GetDiskSpace("@D/none", t, f);
ws = 0;
pws = 0;
pf = 0;
ppf = 0;
m = GetMemInfo(ws, pws, pf, ppf);
)");
  ASSERT_TRUE(s.Run());
  // GetDiskSpace gives 1 for success and 0 for failure, unlike the directory calls, where 0 is
  // success.
  EXPECT_EQ(s.Int("r"), 1);
  EXPECT_EQ(s.Int("rc"), 1);
  EXPECT_EQ(s.Int("bad"), 0);
  EXPECT_GT(s.Var("t").ToFloat(), 0);
  EXPECT_LE(s.Var("f").ToFloat(), s.Var("t").ToFloat());
  EXPECT_GT(s.Int("ws"), 0);
  // The figures differ from run to run, so only their relations are checked; GetMemInfo returns
  // the same number it stores in its first argument.
  EXPECT_EQ(s.Int("m"), s.Int("ws"));
  EXPECT_GE(s.Int("pws"), s.Int("ws"));
  EXPECT_GE(s.Int("pf"), s.Int("ws"));
  EXPECT_GE(s.Int("ppf"), s.Int("pf"));
}

}  // namespace
}  // namespace vz::test
