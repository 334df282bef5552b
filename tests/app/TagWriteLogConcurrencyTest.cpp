#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/TagWriteLog.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::ReadFile;
using test::TempDir;

// Several threads log while another flushes (as the window's timer does):
// every entry must reach the file exactly once and whole.
TEST(TagWriteLogConcurrency, EveryEntryOnceAndWhole) {
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 3000;
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate ? "immediate" : "buffered");
    TempDir dir;
    std::string path = dir / "msg_log.txt";
    {
      TagWriteLog log(path, 0, immediate, true);
      std::atomic<int> running{kWriters};
      std::thread flusher([&] {
        while (running.load() > 0) {
          log.Flush();
          std::this_thread::yield();
        }
      });
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
          for (int i = 0; i < kPerWriter; ++i) log.Write("w" + std::to_string(w) + "-" + std::to_string(i) + "-payload");
          running.fetch_sub(1);
        });
      }
      for (auto& t : writers) t.join();
      flusher.join();
    }  // the destructor flushes what is left

    static const std::regex entry(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 0x[0-9a-f]+ \[w(\d+)-(\d+)-payload\])");
    std::map<std::pair<int, int>, int> seen;
    int otherLines = 0;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_match(line, m, entry)) {
        ++seen[{std::stoi(m[1]), std::stoi(m[2])}];
      } else {
        ++otherLines;
      }
    }
    EXPECT_EQ(otherLines, 3);  // the empty line and "System Start...", "System Closed."
    ASSERT_EQ(seen.size(), static_cast<size_t>(kWriters * kPerWriter));
    for (const auto& [key, count] : seen) ASSERT_EQ(count, 1) << key.first << "-" << key.second;
  }
}

}  // namespace
}  // namespace vz
