/*
 * Each test points a log at a fresh temporary directory, writes entries and compares what reached
 * the disk, down to single bytes where the layout matters. The last two constructor arguments
 * choose the mode: immediate writing or buffering until a flush, and a fixed file name or one with
 * a stamp added. The second is the size limit that triggers rotation or overwriting. Closing text
 * is written by the destructor, so tests that check it end the log's scope before reading the
 * file.
 */
#include "app/TagWriteLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Regex source for everything before an entry's text, ending in the opening bracket; users append
// the text and the closing "\\]" themselves.
const std::string kHead = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 0x[0-9a-f]+ \[)";
const std::string kStart = "\nSystem Start...\n";

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// The entries of a log file: the text between "[" and "]" of every entry line.
std::vector<std::string> Entries(const std::string& content) {
  // The capture is greedy, so a "]" inside the text stays part of the entry and only the last one
  // on the line ends it.
  static const std::regex entry("^" + kHead + "(.*)\\]$");
  std::vector<std::string> out;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) out.push_back(m[1]);
  }
  return out;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted to make comparisons
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// A dot starts an extension only after the last separator, be it "/" or "\\": "a.b/c.x.log" gives
// "a.b/c.x" and ".log", while "logs.d/run" has none. A fixed name is never split.
TEST(TagWriteLog, SplitName) {
  struct Case {
    std::string name;
    bool fixed;
    std::string base;
    std::string ext;
  } cases[] = {
      {"msg_log.txt", false, "msg_log", ".txt"},
      {"msg_log.txt", true, "msg_log.txt", ""},
      {"run", false, "run", ""},
      {"logs.d\\run", false, "logs.d\\run", ""},
      {"logs.d/run", false, "logs.d/run", ""},
      {"a.b/c.x.log", false, "a.b/c.x", ".log"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "logs.d");
    std::filesystem::create_directories(dir / "a.b");
    TagWriteLog log(dir / tc.name, 0, true, tc.fixed);
    EXPECT_EQ(log.BaseName(), dir / tc.base);
    EXPECT_EQ(log.Extension(), tc.ext);
  }
}

TEST(TagWriteLog, FixedNameFileByteForByte) {
  TempDir dir;
  {
    TagWriteLog log(dir / "msg_log.txt", 2100000, true, true);
    EXPECT_EQ(log.CurrentFile(), dir / "msg_log.txt");
    log.Write("MainRunThread()...");
  }
  // Read only after the log is destroyed, otherwise "System Closed." would be absent. The id
  // expected in the entry is this thread's own, because Write was called here.
  std::string content = ReadFile(dir / "msg_log.txt");
  std::regex whole(R"(\nSystem Start\.\.\.\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 0x)" + Hex(ThreadId()) +
                   R"( \[MainRunThread\(\)\.\.\.\]\nSystem Closed\.\n)");
  EXPECT_TRUE(std::regex_match(content, whole)) << content;
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"msg_log.txt"});
}

TEST(TagWriteLog, FixedNameStartRotation) {
  struct Case {
    const char* name;
    size_t oldSize;
    bool rotated;
  } cases[] = {{"small file is appended to", 100, false}, {"large file becomes .bak", 3000, true}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    std::string old(tc.oldSize, 'o');
    WriteFile(dir / "msg_log.txt", old);
    // An earlier backup is present in both cases: rotation has to replace it, and appending has to
    // leave it alone.
    WriteFile(dir / "msg_log.txt.bak", "older backup");
    { TagWriteLog log(dir / "msg_log.txt", 2000, true, true); }
    std::string now = ReadFile(dir / "msg_log.txt");
    if (tc.rotated) {
      EXPECT_EQ(ReadFile(dir / "msg_log.txt.bak"), old);
      EXPECT_EQ(now, kStart + "System Closed.\n");
    } else {
      EXPECT_EQ(ReadFile(dir / "msg_log.txt.bak"), "older backup");
      EXPECT_EQ(now, old + kStart + "System Closed.\n");
    }
  }
}

TEST(TagWriteLog, FixedNameOverwritesInPlaceAfterTheLimit) {
  TempDir dir;
  std::string path = dir / "msg_log.txt";
  TagWriteLog log(path, 100, true, true);
  // The start text takes 17 bytes and this entry more than 110, so the file passes 100 only after
  // the entry is completely written.
  log.Write(std::string(80, 'a'));  // passes 100 bytes: writing goes back to the start
  std::string before = ReadFile(path);
  ASSERT_GT(before.size(), 100u);
  log.Write("b");
  std::string after = ReadFile(path);
  EXPECT_EQ(after.size(), before.size());  // not shortened
  std::smatch m;
  ASSERT_TRUE(std::regex_search(after, m, std::regex("^" + kHead + "b\\]\n")));
  // Behind the new entry the old bytes remain, so the file now begins with "b" and continues in
  // the middle of the older entry.
  EXPECT_EQ(after.substr(m.length()), before.substr(m.length()));
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"msg_log.txt"});
}

// The stamp goes between base name and extension, and a backslash in the configured name becomes a
// slash in the opened path.
TEST(TagWriteLog, TimeStampedNames) {
  struct Case {
    std::string name;
    std::string pattern;  // of the file's path below the directory
  } cases[] = {
      {"msg_log.txt", R"(msg_log\d{8}_\d{6}\.txt)"},
      {"run", R"(run\d{8}_\d{6})"},
      {"logs.d\\run", R"(logs\.d/run\d{8}_\d{6})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "logs.d");
    TagWriteLog log(dir / tc.name, 2100000, true, false);
    std::string file = log.CurrentFile();
    // The substr below drops exactly this prefix, so it has to be there first.
    ASSERT_EQ(file.rfind(dir.Path() + "/", 0), 0u) << file;
    EXPECT_TRUE(std::regex_match(file.substr(dir.Path().size() + 1), std::regex(tc.pattern))) << file;
    EXPECT_EQ(ReadFile(file), kStart);
  }
}

TEST(TagWriteLog, TimeStampedRotationStartsANewFile) {
  TempDir dir;
  TagWriteLog log(dir / "msg_log.txt", 100, true, false);
  std::string first = log.CurrentFile();
  // The entry that passes the limit still belongs to the first file; the switch happens before
  // Write returns, as the next CurrentFile call shows.
  log.Write("first " + std::string(80, 'x'));
  std::string second = log.CurrentFile();
  ASSERT_NE(second, first);
  log.Write("second");
  EXPECT_EQ(Entries(ReadFile(first)), std::vector<std::string>{"first " + std::string(80, 'x')});
  EXPECT_EQ(Entries(ReadFile(second)), std::vector<std::string>{"second"});
  EXPECT_EQ(FilesIn(dir.Path()).size(), 2u);
}

// The buffer holds 40 entries. The 41st write puts those 40 in the file and stays buffered itself,
// so the following Flush returns 1 and the one after it 0.
TEST(TagWriteLog, FortyFirstEntryFlushesTheFortyFirst) {
  TempDir dir;
  std::string path = dir / "msg_log.txt";
  TagWriteLog log(path, 2100000, false, true);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    expected.push_back("e" + std::to_string(i));
    log.Write(expected.back());
  }
  EXPECT_EQ(ReadFile(path), kStart);  // buffered: nothing written yet
  log.Write("e40");
  EXPECT_EQ(Entries(ReadFile(path)), expected);
  EXPECT_EQ(log.Flush(), 1);
  expected.push_back("e40");
  EXPECT_EQ(Entries(ReadFile(path)), expected);
  EXPECT_EQ(log.Flush(), 0);
}

// The limit counts bytes, not characters. With 126 letters and a three-byte character, a cut at
// 127 would leave a broken sequence, so the whole character goes and 126 bytes remain. Empty text
// still produces an entry.
TEST(TagWriteLog, TextIsCutTo127Bytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  } cases[] = {
      {"200 characters", std::string(200, 'm'), std::string(127, 'm')},
      {"exactly 127", std::string(127, 'k'), std::string(127, 'k')},
      {"embedded NUL ends the text", std::string("ab\0cd", 5), "ab"},
      {"no split UTF-8 sequence", std::string(126, 'u') + "中", std::string(126, 'u')},
      {"empty", "", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    TagWriteLog log(dir / "msg_log.txt", 2100000, true, true);
    log.Write(tc.text);
    EXPECT_EQ(Entries(ReadFile(dir / "msg_log.txt")), std::vector<std::string>{tc.written});
  }
}

TEST(TagWriteLog, FlushGroupsByThreadIdInAscendingOrder) {
  TempDir dir;
  std::string path = dir / "msg_log.txt";
  TagWriteLog log(path, 2100000, false, true);
  std::vector<uint32_t> ids(3);
  for (int t = 0; t < 3; ++t) {
    // Joining at once runs the threads one after another, so entries arrive in the order 0, 1, 2
    // and any other order in the file comes from the flush.
    std::thread([&, t] {
      ids[t] = ThreadId();
      log.Write("t" + std::to_string(t) + "a");
      log.Write("t" + std::to_string(t) + "b");
    }).join();
  }
  std::vector<int> order = {0, 1, 2};
  // Ids compare as signed numbers: one of 0x80000000 or above sorts before 1. Within one thread,
  // "a" stays ahead of "b".
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return static_cast<int32_t>(ids[a]) < static_cast<int32_t>(ids[b]); });
  std::vector<std::string> expected;
  for (int t : order) {
    expected.push_back("t" + std::to_string(t) + "a");
    expected.push_back("t" + std::to_string(t) + "b");
  }
  EXPECT_EQ(log.Flush(), 6);
  EXPECT_EQ(Entries(ReadFile(path)), expected);
}

TEST(TagWriteLog, WithoutAFileEntriesAreDropped) {
  TempDir dir;
  TagWriteLog log(dir / "absent/msg_log.txt", 2100000, false, true);
  EXPECT_FALSE(log.IsOpen());
  // 100 entries exceed the 40 that fit in the buffer, so the full-buffer path also runs without a
  // file.
  for (int i = 0; i < 100; ++i) log.Write("lost " + std::to_string(i));
  EXPECT_EQ(log.Flush(), -1);
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(TagWriteLog, CloseFileLeavesNoFile) {
  TempDir dir;
  TagWriteLog log(dir / "msg_log.txt", 2100000, false, true);
  log.Write("kept");
  // Closing does not write the buffer. "kept" survives the failed Flush, which returns -1 rather
  // than 0, and reaches the file once it is open again.
  log.CloseFile();
  EXPECT_EQ(log.Flush(), -1);
  ASSERT_TRUE(log.OpenFile());
  EXPECT_EQ(log.Flush(), 1);
  EXPECT_EQ(Entries(ReadFile(dir / "msg_log.txt")), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace vz
