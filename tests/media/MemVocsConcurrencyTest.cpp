#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MediaTestUtil.h"
#include "media/TagMemVocs.h"

namespace vz {
namespace {

// Lines load, find and unload the same voices at once: every load of a
// name succeeds for exactly one line while it stays loaded, and a voice
// found is always whole.
TEST(MemVocsConcurrency, LoadsFindsAndUnloadsFromManyLines) {
  test::ScratchDir dir;
  const int kFiles = 4;
  for (int f = 0; f < kFiles; ++f) test::WriteWave(dir / ("v" + std::to_string(f) + ".wav"), test::Tone(1000));
  TagMemVocs store;
  std::atomic<int> loads{0}, broken{0};
  std::vector<std::thread> lines;
  for (int t = 0; t < 4; ++t) {
    lines.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string path = dir / ("v" + std::to_string((i + t) % kFiles) + ".wav");
        if (store.Load(path) == 1046) ++loads;
        if (auto v = store.Find(path); v && v->bytes.size() != 1046) ++broken;
        if (i % 7 == t) store.Unload(path);
      }
    });
  }
  for (auto& l : lines) l.join();
  EXPECT_EQ(broken, 0);
  EXPECT_GE(loads, kFiles);
  EXPECT_LE(store.Count(), static_cast<size_t>(kFiles));
}

}  // namespace
}  // namespace vz
