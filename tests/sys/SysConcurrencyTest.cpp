// Lines appending to one shared text file at once, and lines calling into
// one extension library at once.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "SysScript.h"
#include "sys/Dlls.h"
#include "sys/TextFiles.h"

namespace vz::test {
namespace {

TEST(TextFileAppendConcurrency, SixteenLinesWriteWholeEntries) {
  TempDir dir;
  constexpr int kThreads = 16, kEntries = 200;
  const std::string path = dir / "shared.log";
  const std::string payload(300, 'p');  // long entries make torn writes visible
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEntries; ++i) {
        TTxtAppend::Shared().Append(path, "entry " + std::to_string(i) + " " + payload, 3, t);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(TTxtAppend::Shared().Close(path), 0);

  std::istringstream in(ReadFile(path));
  std::regex entry(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\]: entry (\d+) (p+))");
  std::map<int, int> next;  // per line: the entry number expected next
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, entry)) << "torn entry: " << line.substr(0, 80);
    ASSERT_EQ(m[3].length(), static_cast<long>(payload.size()));
    int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "line " << t;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEntries);
}

TEST(DllConcurrency, ScriptsOnSeveralThreadsShareOneLibrary) {
  TempDir dir;
  constexpr int kThreads = 4, kCalls = 300;
  // Held for the whole test, so the library's call counter is not reset by
  // an unload between the scripts.
  TagDllName* held = TagGlobalDlls::Instance().Acquire(VZ_EXAMPLE_EXTENSION);
  ASSERT_NE(held, nullptr);
  held->Bind("vz_count", 0);
  auto count = held->Find("vz_count");
  ASSERT_TRUE(count);
  int first = count->entry(0, nullptr);

  const std::string source = std::string("slot = 0;\nDllLoad(\"") + VZ_EXAMPLE_EXTENSION + R"(", slot);
DllFunction(slot, "vz_count", 0);
DllFunction(slot, "vz_add", 3);
bad = 0;
x = 0;
for (i = 0; i < )" + std::to_string(kCalls) + R"(; i = i + 1)
{
vz_count();
vz_add(x, i, 1);
if (x != i + 1)
{
bad = bad + 1;
}
}
)";
  std::vector<std::unique_ptr<SysScript>> scripts;
  for (int t = 0; t < kThreads; ++t) scripts.push_back(std::make_unique<SysScript>(dir, source, 950 + t));
  std::vector<std::thread> threads;
  for (auto& s : scripts) threads.emplace_back([&s] { s->Run(); });
  for (auto& th : threads) th.join();
  for (auto& s : scripts) {
    ASSERT_TRUE(s->Compiled());
    EXPECT_EQ(s->Int("bad"), 0);
    EXPECT_EQ(s->Int("x"), kCalls);
  }
  scripts.clear();
  EXPECT_EQ(count->entry(0, nullptr), first + kThreads * kCalls + 1) << "no call lost";
  TagGlobalDlls::Instance().Release(held);
}

}  // namespace
}  // namespace vz::test
